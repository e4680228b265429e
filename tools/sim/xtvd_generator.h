#pragma once
// A generator of listings replies: the SOAP envelope around an XTVD document for
// a window of days, with a realistic lineup, deterministic from a seed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct CXtvdOptions {
  int stations = 20;
  int year = 2006;  // first day of the window (UTC date)
  int month = 9;
  int day = 16;
  int days = 14;  // days in the window
  uint64_t seed = 1;
};

// Receives the document in pieces; returns false to stop the generation.
using CXtvdSink = std::function<bool(const char* data, size_t size)>;

// Streams the whole reply to sink. False when the sink stopped it.
bool GenerateXtvd(const CXtvdOptions& options, const CXtvdSink& sink);

// The reply as one text (for small lineups in tests).
std::string GenerateXtvdText(const CXtvdOptions& options);

// Writes the reply to path. False with *error set when the file cannot be written.
bool WriteXtvdFile(const CXtvdOptions& options, const std::string& path, std::string* error);

// Writes a zip archive at zipPath holding the file xmlPath as the one entry
// entryName. False with *error set on failure.
bool WriteZipOfFile(const std::string& xmlPath, const std::string& entryName,
                    const std::string& zipPath, std::string* error);

// Parses "YYYY-MM-DD" (the first ten characters of text) into the options' date.
bool ParseXtvdDate(const std::string& text, int* year, int* month, int* day);

// The number of days from the first to the second date, +1 (both included).
int DaysInclusive(int y1, int m1, int d1, int y2, int m2, int d2);

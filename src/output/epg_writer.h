#pragma once
// The corvana EPG documents: one class of stations (HD or SD) of the model and
// their airings, written as one document.

#include <string>

class CConsole;
class CProcessData;

// Writes the stations of one class (hd: those with a sub-channel) and their
// airings as the corvana EPG document "<directory>/<fileName>" with the given
// provider id; the model is only read. The document replaces an earlier one
// whole. True when it received at least one channel or show. False also when the
// file could not be written: one line on console, the errno value in *error (0
// when the document was written; error may be null), and an earlier document
// stays as it was.
bool WriteEpgDocument(const CProcessData& data, CConsole& console, const std::string& directory,
                      const std::string& fileName, int providerId, bool hd,
                      int* error = nullptr);

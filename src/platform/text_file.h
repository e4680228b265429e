#pragma once
// Whole-file reads for the small configuration files (registry, INI).

#include <string>

// Reads the file at path into *text. On failure returns false with *error set to
// the errno value and leaves *text unchanged. Files above 64 MiB are refused
// (EFBIG): no configuration file is that large.
bool ReadWholeFile(const std::string& path, std::string* text, int* error);

// Reads at most size bytes from the start of the file at path into *text. On
// failure returns false with *error set and leaves *text unchanged.
bool ReadFileStart(const std::string& path, size_t size, std::string* text, int* error);

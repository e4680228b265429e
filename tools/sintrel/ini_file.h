#pragma once
// Reading and replacing the INI file on disk.

#include <string>

// Reads the file at path into *text. A missing file reads as "" (the program
// reads it as a file without sections). Other failures return false with *err.
bool ReadIniFile(const std::string& path, std::string* text, std::string* err);

// Replaces the file at path by text: writes a temporary file in the same
// directory, flushes it to disk and renames it over path, so the file is always
// either the old or the new text. The new file keeps the old one's permissions
// (0644 for a new file); a symbolic link at path is followed, and its target
// replaced. On failure returns false with *err, removes the temporary file and
// leaves the file at path as it was.
bool SaveIniFile(const std::string& path, const std::string& text, std::string* err);

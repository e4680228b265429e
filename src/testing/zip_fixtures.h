#pragma once
// Zip archives built for tests, good and damaged.

#include <string>
#include <utility>
#include <vector>

// Writes a zip archive at path with the entries (name, content) in order, stored
// without compression so that a test can find and damage the content. Names are
// taken as they are, "../x" and "/x" included. Aborts the test binary on failure.
void WriteZipArchive(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& entries);

// The bytes of a well-formed zip archive without any entry.
std::string EmptyZipArchive();

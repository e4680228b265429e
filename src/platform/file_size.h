#pragma once
// The size of a file, to allocate for its content once.

#include <cstdint>
#include <string>

// The size in bytes of the file at path into *size; false (errno set) when it
// cannot be looked up.
bool FileSize(const std::string& path, uint64_t* size);

#pragma once
// MD5 (RFC 1321), for the Digest authentication of the simulator.

#include <string>

// The lower-case hex digest of text.
std::string Md5Hex(const std::string& text);

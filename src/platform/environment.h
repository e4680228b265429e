#pragma once
// Settings read from the environment.

#include <string>

// The value of the environment variable name, or def when it is not set or empty.
std::string EnvironmentValue(const char* name, const std::string& def);

// Reads the environment variable name as a whole decimal number from least to
// most into *value. True when it is not set (or empty; *value is unchanged) or
// holds such a number; false, with *value unchanged, for any other text.
bool EnvironmentNumber(const char* name, long least, long most, long* value);

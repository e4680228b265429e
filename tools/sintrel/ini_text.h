#pragma once
// Text as the program's INI reader sees it: blanks around names and values, names
// compared without regard to case.

#include <cstddef>
#include <string>
#include <string_view>

// TrimBlanks, EqualsNoCase and IsDigits: the profile reader's own.
#include "platform/profile.h"

// What the program reads a value through: at most 259 characters are seen.
constexpr size_t kValueBuffer = 260;

// ASCII letters compare without regard to case (EqualsNoCase).
bool StartsNoCase(std::string_view s, std::string_view prefix);
std::string LowerCopy(std::string_view s);

#pragma once
// Hostile listings documents that more than one test sends.

#include <string>

// The internal DTD of an entity bomb for a listings reply: lol1 to lol9, each
// ten times the one before, so that "&lol9;" would expand to 10^9 "lol". Put
// before the reply's root element.
std::string BillionLaughs();

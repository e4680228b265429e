#pragma once
// --configure: the account and the listings service asked for on the terminal (or
// read from scripted input) and written to the configuration file.

#include <cstdio>
#include <string>

// Asks on err and reads the answers, one line each, from in: the user name, the
// password and the listings service. An empty answer keeps the value of an earlier
// configuration file (or the historic service). Writes the file at configFile with
// only its owner allowed to read it, creating its directory when missing, and
// keeps an earlier file's [Channels] section. Returns 0 when written; 1 with the
// reason on err and the earlier file left as it was otherwise.
int RunConfigure(const std::string& configFile, FILE* in, FILE* err);

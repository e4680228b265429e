#pragma once
// corvana-epg, the stand-in's own tool: creates guide databases, registers an
// installation in a registry file, and lists channels and what is on.

#include <string>

// Runs the tool with its command line (argv[0] is the tool's name). Output goes
// to *out, messages to *err. toolDirectory is the directory of the tool, where
// the importer library is built. Returns the exit status: 0 success, 1 failure,
// 2 a wrong command line (usage in *err).
//
//   create DIR
//   register --registry FILE --database DIR [--install-dir DIR]
//   channels DIR
//   now DIR [TIME]
//   guide DIR CHANNEL [FROM [TO]]
//   --help       the usage, on *out
//   --version    "corvana-epg <version>"
//
// TIME, FROM and TO are local times (tool_time.h; TO as a day means its end);
// TIME and FROM default to the current time, TO to FROM one day later. CHANNEL is
// a channel id, a call sign (any case) or a channel number ("52.1", "52-1", "7"
// for 7.0). Times are shown in local time with their zone.
int RunEpgTool(int argc, const char* const* argv, const std::string& toolDirectory,
               std::string* out, std::string* err);

// The queries behind "now" and "guide" (for checking that they use the key).
extern const char kNowQuery[];
extern const char kGuideQuery[];

#pragma once
// The whole run of the program, from the command line to the exit code.

#include <string>

class CConsole;
class CProfileReader;
struct CPlatform;

// The INI file of the program at argv0 (found as the shell found it, see
// ProgramPath): its full path with a final ".exe" (any
// case) replaced by ".ini", or with ".ini" appended when it ends otherwise.
std::string IniPathFor(const std::string& argv0);

// The DownloadZip option of the INI file: false only for "false" in any case;
// true for any other text, and when the file, section or key is missing. A value
// other than true or false is named in a warning on *console (when given).
bool DownloadZipOption(CProfileReader& profile, const std::string& iniPath,
                       CConsole* console = nullptr);

// Runs Skyvarn with the command line argv[0..argc-1] ("Skyvarn <LoginName>
// <Password> [DBPaths]"; a password of "-" is read from standard input) and
// returns the run's code: 0 success, 1 usage or start-up failure, 3 a missing
// database, 75 when the listings were not renewed (the last good ones were used),
// otherwise the Win32 code, HRESULT, errno value or import status of the failing
// step. The process status is made from it
// by ExitStatusFromCode.
int RunSkyvarn(int argc, const char* const* argv, CPlatform& platform);

#pragma once
// Path and process primitives: what _fullpath, _stat and _execlp did.

#include <ctime>
#include <string>
#include <vector>

// The absolute, normalised form of path ("." and ".." segments and repeated '/'
// removed) against the current directory, without resolving symbolic links.
// Empty when the current directory cannot be read.
std::string FullPath(const std::string& path);

// The program's own file as the shell found it, absolute and normalised like
// FullPath (symbolic links are not resolved): argv0 when it holds a '/'; else the
// first executable regular file of that name in the folders of PATH, searched as
// execvp does (an empty entry is the current directory; without PATH,
// confstr's default path); else the target of /proc/self/exe. Never the current
// directory by accident.
std::string ProgramPath(const std::string& argv0);

// The last modification time of the file at path into *t; false when it cannot
// be looked up.
bool FileModificationTime(const std::string& path, time_t* t);

// True when something (file or directory) exists at path.
bool PathExists(const std::string& path);

// Replaces the process by program (a path, or a name searched along PATH) with
// the given arguments (args[0] is the program's own name). Returns only when the
// replacement failed, with errno set.
void ReplaceProcess(const std::string& program, const std::vector<std::string>& args);

#pragma once
// Path and process primitives: what _fullpath, _stat and _execlp did.

#include <string>
#include <vector>

// The absolute, normalised form of path ("." and ".." segments and repeated '/'
// removed) against the current directory, without resolving symbolic links.
// Empty when the current directory cannot be read.
std::string FullPath(const std::string& path);

// True when something (file or directory) exists at path.
bool PathExists(const std::string& path);

// Replaces the process by program (a path, or a name searched along PATH) with
// the given arguments (args[0] is the program's own name). Returns only when the
// replacement failed, with errno set.
void ReplaceProcess(const std::string& program, const std::vector<std::string>& args);

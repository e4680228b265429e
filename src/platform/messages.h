#pragma once
// System texts for error codes, and how codes become process statuses.

#include <string>

// The system's description of a Win32 error code or HRESULT, ending in "\r\n"
// like the Windows texts; empty for a code without a text.
std::string SystemMessageText(long code);

// The C library's text for an errno value (strerror).
std::string ErrnoText(int error);

// The process status for a program code: its low 8 bits, except that a non-zero
// code whose low 8 bits are 0 gives 255, so a failure never reads as success.
int ExitStatusFromCode(long code);

// The file error cause (0 none .. 14 endOfFile, as the Windows file class numbers
// them) for an errno value of a failed create, write or rename: a missing
// directory 3, permission or read-only 5, too many open files 4, disk full 13,
// a missing file 2, anything else 1.
int FileErrorCause(int error);

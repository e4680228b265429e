#pragma once
// The program's fatal error reports: one report on standard output ending in
// "Press any key to exit" (no line break), a key wait without echo, and the code
// handed back for the caller to end the run with.

#include <string>

class CConsole;

// "Error during <operation> HRESULT = <code> (0x<CODE>) <system text>\r\nPress any
// key to exit". code may be an HRESULT or a Win32 error code. Returns code.
// A non-empty note is one more line of the report, before "Press any key to exit".
int HandleHR(CConsole& console, long code, const char* operation, const std::string& note = "");

// The same report for the current errno value ("errno = "), with the C library's
// text. Call it right after the failing call. Returns that errno value.
int Handleerrno(CConsole& console, const char* operation);

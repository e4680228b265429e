#pragma once
// One grab: the listings of the configured account downloaded into a private
// temporary directory, parsed with the configuration's channel mapping, and
// written as one XMLTV document.

#include <cstdio>

#include "grabber_options.h"

// Grabs options.m_days days from options.m_offset days after today: the airings
// that start in the window asked for (the service's window runs from 00:00 UTC of
// the first local date). The document goes to options.m_output (put in place when
// whole) or to out. Progress and
// failures go to err; with options.m_quiet only a failure's account is shown.
// Returns the exit status: 0 when the document was written, 1 otherwise, with
// nothing written to the output file (out may hold part of a document only when
// writing to it failed). The temporary directory is removed in every case.
int RunGrab(const CGrabberOptions& options, FILE* out, FILE* err);

#pragma once
// What a run leaves behind when SIGINT or SIGTERM ends it: nothing of its own.
// Files under a temporary name register here while they exist; the handler
// removes every registered file and ends the process with status 128 + the
// signal's number. Documents and databases are put in place by rename or by a
// transaction, so a run ended at any point leaves each as it was or as it became.
// The real implementation is sigaction/unlink/_exit (termination_posix.cpp).

// Installs the handlers for SIGINT and SIGTERM. Call once, early in main.
void InstallTerminationHandlers();

// Registers path for removal at termination. Returns a slot for
// UnregisterTemporaryFile, or -1 when every slot is taken (the file is then not
// removed at termination).
int RegisterTemporaryFile(const char* path);
// Forgets the slot (a -1 slot is ignored).
void UnregisterTemporaryFile(int slot);

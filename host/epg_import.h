#pragma once
// Import of one corvana EPG document into one guide database.

#include <string>
#include <string_view>

// How long an import waits for another process's write to end, unless the
// environment variable CORVANA_IMPORT_BUSY_TIMEOUT_MS says otherwise.
constexpr int kDefaultBusyTimeoutMs = 60000;
int ImportBusyTimeoutMs();

// Imports document (the whole EPG document as UTF-16) into the guide database
// "<directory>/epgx.dat", which must exist. The document must have the root
// corvanaEPG with exactly one Provider that has an ID; every Channel needs an ID,
// every Show a StartTime and an EndTime of the form YYYY-MM-DDTHH:MM:SS (end not
// before start) and a ChannelID of a Channel of the document. Document type
// declarations are refused.
//
// In one transaction: the provider is stored, its channels of the document are
// inserted or updated (a channel that another provider holds moves to this one
// with its shows), and on each of those channels the provider's shows that start
// within [earliest StartTime, latest EndTime) of the document are replaced by the
// document's shows (a show of the same channel and start is replaced too). The
// provider's channels that the document does not hold go with all their shows.
// Shows of other providers and other times stay.
//
// Returns "" on success. Otherwise one line "Guide database <path>: <reason>"
// (does not exist, not a guide database, locked by another process, document
// line L, column C: ..., disk full, ...) and the database is exactly as before.
std::string ImportEpgDocument(const std::string& directory, std::u16string_view document,
                              int busyTimeoutMs);

#pragma once
// Unpacking of the zipped listings reply.

#include <cstdint>
#include <string>

class CConsole;
class CStagedFile;

// The largest listings reply taken, as downloaded or as unpacked. A fourteen-day
// reply for a thousand stations is about 160 MB; a reply beyond this is hostile
// (a decompression bomb, an endless body) and is refused before it fills the disk
// or takes the place of the earlier listings.
constexpr uint64_t kMaxListingsSize = uint64_t{512} << 20;

// Unpacks the data of the first entry of the zip archive at archivePath into
// *reply: a fresh temporary file beside listingsPath, finished but not put in
// place (the caller commits it once the reply is accepted). The entry's name is
// checked but never used as a path: whatever it is called, no other file is
// created, replaced or removed. Entries after the first are not read.
//
// Results:
// - true: the entry's data is in *reply.
// - false with *error empty: reported here on the console: "Error reading zip file
//   contents.\n" for a file that is not a readable archive, "Error getting zip file
//   name.\n" when the entry cannot be extracted (also when its name is absolute or
//   climbs out of the folder with "..", when its data is damaged, or when it
//   unpacks to more than maxSize bytes).
// - false with *error set: a fault the caller reports (an archive without entries).
// On failure no file of the entry is left behind.
bool UnpackFile(CConsole& console, const std::string& archivePath,
                const std::string& listingsPath, CStagedFile* reply, std::string* error,
                uint64_t maxSize = kMaxListingsSize);

// True when an entry name may be extracted below a folder: relative, and none of
// its '/'-separated parts is "..". Empty parts (as in "a//b") are refused too.
bool IsSafeEntryName(const std::string& name);

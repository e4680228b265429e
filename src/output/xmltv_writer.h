#pragma once
// The XMLTV document of the listings model: every station as a channel and every
// airing, HD and SD alike, as a programme, in UTF-8, for the Linux TV software
// that reads XMLTV (tvheadend, Kodi, Jellyfin, MythTV and others).

#include <functional>
#include <string>
#include <string_view>

class CProcessData;

// What the document names as its source, and which airings it holds.
struct CXmltvSettings {
  std::string m_sourceUrl;   // the listings service (source-info-url)
  std::string m_firstStart;  // "YYYYMMDDhhmmss", UTC: airings that start earlier are
                             // left out (empty: none is)
};

// Hands the whole document to write, piece by piece and in order. The channels
// come in the order of their station ids, the programmes by channel and then by
// start. An airing whose station or program has no record, or whose time or
// duration cannot be read, is left out. The model is only read.
void WriteXmltv(const CProcessData& data, const CXmltvSettings& settings,
                const std::function<void(std::string_view)>& write);

// Writes the document to path under a temporary name and renames it into place
// when it is whole. True when written; false with *error set to the errno value,
// the file at path left as it was.
bool WriteXmltvFile(const CProcessData& data, const CXmltvSettings& settings,
                    const std::string& path, int* error);

// The channel id of a station in the document: "I<station id>.labs.zap2it.com",
// the form XMLTV's DataDirect grabber gave these stations.
std::string XmltvChannelId(std::string_view stationId);

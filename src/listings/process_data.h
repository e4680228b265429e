#pragma once
// The listings model of one run and the run's central object, CProcessData.
// The records live in flat storage: stations and programs in CRecordMaps (an
// array and an index), airings in one vector in document order, and the texts
// read from the reply in one CTextArena; releasing the model drops a few blocks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listings/record_map.h"
#include "listings/shared_text.h"
#include "platform/platform.h"

// One station: one channel of the EPG documents.
class CStation {
 public:
  std::string m_id;
  std::string m_callSign;
  std::string m_name;
  int32_t m_rfChannel = 0;
  std::string m_affiliate;
  int32_t m_referenceChannel = 0;
  int32_t m_subChannel = 0;
};

// One airing of a program on a station. Its texts repeat across the reply and are
// shared between the airings that hold the same value.
class CSchedule {
 public:
  CSharedText m_programId;
  // The position of the program in m_programs, found once after the parse; -1
  // when not resolved (or no such program): ProgramOf looks it up by id then.
  int32_t m_programIndex = -1;
  CSharedText m_stationId;
  CSharedText m_time;
  CSharedText m_duration;
  CSharedText m_tvRating;
  CSharedText m_stereo;
  CSharedText m_closeCaptioned;
  bool m_repeat = false;
  bool m_hdtv = false;
  bool m_new = false;  // a first airing (not part of the EPG documents)
  CSharedText m_dolby;
  CSharedText m_subTitled;
  CSharedText m_partNumber;
  CSharedText m_partTotal;
};

// One program: a show, an episode or a film. Its texts are shared with the other
// programs that hold the same value where values repeat (titles, types, dates,
// ratings, categories); the id stays a std::string, as the key it is.
class CProgram {
 public:
  std::string m_id;
  CSharedText m_title;
  CSharedText m_subtitle;
  CSharedText m_description;
  CSharedText m_showType;
  CSharedText m_syndicatedEpisodeNumber;
  CSharedText m_originalAirDate;
  CSharedText m_mpaaRating;
  CSharedText m_starRating;
  CSharedText m_runTime;
  CSharedText m_year;
  bool m_sexAdvisory = false;
  bool m_nudityAdvisory = false;
  bool m_languageAdvisory = false;
  bool m_violenceAdvisory = false;
  CSharedText m_actors;
  CSharedText m_directors;
  CSharedText m_executiveProducers;
  CSharedText m_guestStars;
  CSharedText m_producers;
  CSharedText m_writers;
  CSharedText m_hosts;
  CSharedText m_category;
  CSharedText m_extendedCategory;
  // The genres' classes, most relevant (lowest relevance) first, ", " between
  // (for the XMLTV document).
  CSharedText m_genres;
};

class CStagedFile;

// The run's central object: owns every record of the model and the listings
// service endpoint. Records are created by the section readers, refer to one
// another by id text (and an airing to its program by position once resolved),
// and are deleted by Cleanup and ReleaseRecords alone.
//
// The class belongs to the listings library, which defines its life, the model's
// lookups and the parse (ConvertDataDirectData, HandleChannelMapping). The two
// steps that reach beyond the listings hand the work to functions of the library
// below them: CallDataDirectWebService to the download library's
// DownloadListings (given the endpoint), GenerateXMLOutput to the output
// library's WriteEpgDocument (given the model by const reference). So that the
// listings depend on neither, those two members are defined above both, in the
// app library (src/app/process_data_steps.cpp); a program that calls them links
// it.
class CProcessData {
 public:
  // Starts the XML library (XercesInit) and sets the endpoint defaults.
  explicit CProcessData(CPlatform& platform);
  // Stops the XML library (XercesClose). The model must be empty by then.
  ~CProcessData();
  CProcessData(const CProcessData&) = delete;
  CProcessData& operator=(const CProcessData&) = delete;

  // Prints "Freeing up resources...\n", deletes every record and empties the
  // containers. The endpoint stays.
  void Cleanup();
  // Deletes every record and empties the containers without a word, handing the
  // freed memory back to the system: for a run whose documents are written, so
  // that the imports do not carry the model. Cleanup still ends the run.
  void ReleaseRecords();

  // The XML library's start (0, or 1 when it failed: reported to the debug
  // channel) and stop. Xerces counts them, so several objects may live at once.
  int XercesInit();
  void XercesClose();

  // Downloads the listings window (today and the next `days` days) into
  // "<directory>/SkyvarnEPGData.xml", through a zip archive when zip is set.
  // True when the listings document is in place; every failure has been
  // reported and the earlier listings document is left as it was.
  // The reply is left finished under a temporary name in *reply (not in place):
  // the caller puts it in place once the parse has accepted it.
  bool CallDataDirectWebService(int days, std::string loginName, std::string password,
                                std::string directory, bool zip, CStagedFile* reply);

  // Parses "<directory>/SkyvarnEPGData.xml" into the model, the channel mapping
  // read from the INI file at iniPath. True when the document parsed and its
  // envelope held the listings; on failure the model is unchanged. replyPath,
  // when given, is the file actually read (a new reply not yet accepted); the
  // console still names the listings document.
  bool ConvertDataDirectData(const std::string& directory, const std::string& iniPath,
                             const std::string& replyPath = "");

  // The digital channel translation of one station: the INI file's "Channels"
  // entry "<rf>|<callSign>", else "<rf>" (rf: the station's RF channel now), with
  // the value "rf,sub" or "rf,reference,sub", replaces the station's RF, reference
  // and sub-channel ("rf,sub" takes the key's channel as reference). A value
  // without a comma, or no entry, leaves the station as it is.
  void HandleChannelMapping(CStation& station, const std::string& iniPath);

  // Writes the stations of one class (HD or SD) and their airings as the corvana
  // EPG document "<directory>/<fileName>" with the given provider id. True when
  // the document received at least one channel or show; false also when the file
  // could not be written (reported).
  bool GenerateXMLOutput(const std::string& directory, const std::string& fileName,
                         int providerId, bool hd);
  // The errno value of the last GenerateXMLOutput that could not write its
  // document, or 0 when it was written.
  int m_outputError = 0;
  // An HD (digital) station is one with a sub-channel.
  static bool IsHDStation(const CStation& station) { return station.m_subChannel != 0; }

  CStation* FindStation(std::string_view id) { return m_stations.Find(id); }
  const CStation* FindStation(std::string_view id) const { return m_stations.Find(id); }
  CProgram* FindProgram(std::string_view id) { return m_programs.Find(id); }
  const CProgram* FindProgram(std::string_view id) const { return m_programs.Find(id); }
  // The program of an airing: by its resolved position, else by id; nullptr when
  // there is none.
  const CProgram* ProgramOf(const CSchedule& schedule) const;
  // Sets every airing's m_programIndex from its program id.
  void ResolvePrograms();

  CPlatform& m_platform;

  std::string m_serviceUrl;  // a whole URL, in place of host and path when set
  std::string m_serviceHost;
  std::string m_serviceVirtualHost;
  CRecordMap<CStation> m_stations;
  std::vector<CSchedule> m_schedules;  // document order
  CRecordMap<CProgram> m_programs;
  // The texts of the records read from the reply.
  CTextArena m_texts;

  // The listings service as it was, before configuration names another.
  static constexpr const char* kDefaultServiceHost = "datadirect.webservices.zap2it.com";
  static constexpr const char* kDefaultServiceVirtualHost = "webservices.zap2it.com";
  static constexpr const char* kServicePath = "/tvlistings/xtvdService";
};

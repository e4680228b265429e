#pragma once
// The listings model of one run and the run's central object, CProcessData.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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

// One airing of a program on a station. Apart from the program, its texts repeat
// across the reply and are shared between the airings that hold the same value.
class CSchedule {
 public:
  std::string m_programId;
  CSharedText m_stationId;
  CSharedText m_time;
  CSharedText m_duration;
  CSharedText m_tvRating;
  CSharedText m_stereo;
  CSharedText m_closeCaptioned;
  bool m_repeat = false;
  bool m_hdtv = false;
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
};

class CXmlSection;
class CStagedFile;

// The run's central object: owns every record of the model and the listings
// service endpoint. Records are created by the section parsers, refer to one
// another by id text only, and are deleted by Cleanup alone.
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

  // The section parsers: each reads the records of its section of the listings
  // document into the model (lookup-or-create for stations and programs, append for
  // schedules) and returns 0.
  int ParseMessagesDataXML(CXmlSection& section);
  int ParseStationsDataXML(CXmlSection& section);
  int ParseLineupsDataXML(CXmlSection& section, const std::string& iniPath);
  int ParseSchedulesDataXML(CXmlSection& section);
  int ParseProgramsDataXML(CXmlSection& section);
  int ParseProductionCrewDataXML(CXmlSection& section);
  int ParseGenresDataXML(CXmlSection& section);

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

  CStation* FindStation(const std::string& id) const;
  CProgram* FindProgram(const std::string& id) const;

  CPlatform& m_platform;

  std::string m_serviceUrl;  // a whole URL, in place of host and path when set
  std::string m_serviceHost;
  std::string m_serviceVirtualHost;
  std::unordered_map<std::string, std::unique_ptr<CStation>> m_stations;
  std::vector<std::unique_ptr<CSchedule>> m_schedules;
  CRecordMap<CProgram> m_programs;

  // The listings service as it was, before configuration names another.
  static constexpr const char* kDefaultServiceHost = "datadirect.webservices.zap2it.com";
  static constexpr const char* kDefaultServiceVirtualHost = "webservices.zap2it.com";
  static constexpr const char* kServicePath = "/tvlistings/xtvdService";
};

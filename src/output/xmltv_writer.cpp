// The XMLTV document of the listings model: channels, then programmes by channel
// and start, each element only where the listing gives it.

#include "output/xmltv_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "listings/process_data.h"
#include "output/airing_time.h"
#include "output/xmltv_text.h"
#include "platform/staged_file.h"
#include "platform/version.h"

namespace {

constexpr std::string_view kSourceName = "Zap2it DataDirect";
// Where the generator is described; set once the project publishes a home page.
constexpr std::string_view kGeneratorUrl = "https://skyvarn.example/";

// The model's texts, read as views: the model may keep them in any string type.
using CProgramText = std::string_view (*)(const CProgram&);

// The credit lists of a program by XMLTV element, in the order the DTD gives the
// elements. Executive producers and producers are both producers.
struct CCreditRow {
  std::string_view m_element;
  CProgramText m_list;
};
constexpr CCreditRow kCredits[] = {
    {"director", [](const CProgram& p) -> std::string_view { return p.m_directors; }},
    {"actor", [](const CProgram& p) -> std::string_view { return p.m_actors; }},
    {"writer", [](const CProgram& p) -> std::string_view { return p.m_writers; }},
    {"producer", [](const CProgram& p) -> std::string_view { return p.m_executiveProducers; }},
    {"producer", [](const CProgram& p) -> std::string_view { return p.m_producers; }},
    {"presenter", [](const CProgram& p) -> std::string_view { return p.m_hosts; }},
    {"guest", [](const CProgram& p) -> std::string_view { return p.m_guestStars; }},
};

// The model's TV rating codes and the V-chip ratings they stand for.
struct CRatingRow {
  std::string_view m_code;
  std::string_view m_vchip;
};
constexpr CRatingRow kVchipRatings[] = {
    {"TVG", "TV-G"},   {"TVY", "TV-Y"},   {"TVY7", "TV-Y7"},
    {"TVPG", "TV-PG"}, {"TV14", "TV-14"}, {"TVM", "TV-MA"},
};

// The advisory flags of a program and the advisory each stands for.
struct CAdvisoryRow {
  std::string_view m_value;
  bool CProgram::*m_flag;
};
constexpr CAdvisoryRow kAdvisories[] = {
    {"Language", &CProgram::m_languageAdvisory},
    {"Nudity", &CProgram::m_nudityAdvisory},
    {"Sexual Content", &CProgram::m_sexAdvisory},
    {"Violence", &CProgram::m_violenceAdvisory},
};

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] | 0x20) : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// A flag of the listing: set only by "true", in any case.
bool IsTrue(std::string_view text) { return EqualsIgnoringCase(text, "true"); }

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The items of a list the model joined with ", ", without the blanks around them
// (a name without a surname ends in one); empty items are left out.
std::vector<std::string_view> SplitList(std::string_view list) {
  std::vector<std::string_view> items;
  while (!list.empty()) {
    const size_t comma = list.find(", ");
    std::string_view item = list.substr(0, comma);
    const size_t first = item.find_first_not_of(' ');
    item = first == std::string_view::npos
               ? std::string_view()
               : item.substr(first, item.find_last_not_of(' ') + 1 - first);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 2);
  }
  return items;
}

// "YYYY-MM-DD" as "YYYYMMDD"; empty when date is not of that form.
std::string CompactDate(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return "";
  std::string compact;
  compact.append(date.substr(0, 4)).append(date.substr(5, 2)).append(date.substr(8, 2));
  return AllDigits(compact) ? compact : "";
}

// The XMLTV instants of an airing: "YYYYMMDDhhmmss +0000" for its start and for
// its start plus its duration. False when the airing's time or duration cannot
// be read, or falls outside the years 1000 to 9999.
bool ProgrammeTimes(const CSchedule& schedule, std::string* start, std::string* stop) {
  std::string from;
  std::string to;
  if (!AiringTimes(schedule.m_time, schedule.m_duration, &from, &to)) return false;
  for (auto [text, out] : {std::pair{&from, start}, std::pair{&to, stop}}) {
    if (text->size() != 19) return false;
    out->clear();
    for (char c : *text) {
      if (c >= '0' && c <= '9') out->push_back(c);
    }
    if (out->size() != 14) return false;
    out->append(" +0000");
  }
  return true;
}

void Element(std::string_view indent, std::string_view name, std::string_view text,
             std::string* out) {
  out->append(indent).append("<").append(name).append(">");
  AppendXmltvText(text, out);
  out->append("</").append(name).append(">\n");
}

void ElementWithAttribute(std::string_view name, std::string_view attribute, std::string_view value,
                          std::string_view text, std::string* out) {
  out->append("    <").append(name).append(" ").append(attribute).append("=\"");
  AppendXmltvAttribute(value, out);
  out->append("\">");
  AppendXmltvText(text, out);
  out->append("</").append(name).append(">\n");
}

void Rating(std::string_view system, std::string_view value, std::string* out) {
  out->append("    <rating system=\"").append(system).append("\">\n");
  Element("      ", "value", value, out);
  out->append("    </rating>\n");
}

void AppendChannel(const CStation& station, std::string* out) {
  out->append("  <channel id=\"");
  AppendXmltvAttribute(XmltvChannelId(station.m_id), out);
  out->append("\">\n");
  // The channel as tuned: the (mapped) RF channel and the sub-channel for a
  // digital station, the lineup's channel when the station has no RF channel;
  // else the lineup's channel number.
  std::string channel;
  if (station.m_subChannel != 0) {
    const int32_t major =
        station.m_rfChannel != 0 ? station.m_rfChannel : station.m_referenceChannel;
    channel = std::to_string(major) + "-" + std::to_string(station.m_subChannel);
  } else if (station.m_referenceChannel != 0) {
    channel = std::to_string(station.m_referenceChannel);
  }
  const std::string_view callSign = station.m_callSign;
  std::string channelAndCallSign;
  if (!channel.empty() && !callSign.empty()) {
    channelAndCallSign.append(channel).append(" ").append(callSign);
  }
  std::vector<std::string_view> names;
  for (std::string_view name :
       {std::string_view(channel), std::string_view(channelAndCallSign), callSign,
        std::string_view(station.m_name), std::string_view(station.m_affiliate)}) {
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    Element("    ", "display-name", name, out);
  }
  // A channel has at least one name: the station id when the listing gives none.
  if (names.empty()) Element("    ", "display-name", station.m_id, out);
  out->append("  </channel>\n");
}

void AppendCategories(const CProgram& program, std::string* out) {
  std::vector<std::string_view> categories = SplitList(program.m_genres);
  const std::string_view showType = program.m_showType;
  if (!showType.empty()) categories.push_back(showType);
  std::vector<std::string_view> written;
  for (std::string_view category : categories) {
    if (std::find(written.begin(), written.end(), category) != written.end()) continue;
    written.push_back(category);
    Element("    ", "category", category, out);
  }
}

void AppendEpisodeNumbers(const CSchedule& schedule, const CProgram& program, std::string* out) {
  // Part n of m, counted from 0 as xmltv_ns counts: "n-1/m".
  std::string part;
  const std::string_view number = schedule.m_partNumber;
  const std::string_view total = schedule.m_partTotal;
  if (AllDigits(number) && AllDigits(total) && number.size() < 9 && total.size() < 9 &&
      std::stoi(std::string(number)) > 0) {
    part = std::to_string(std::stoi(std::string(number)) - 1) + "/" +
           std::to_string(std::stoi(std::string(total)));
  }
  // A program id of two letters, eight digits and a four-digit episode: the
  // series and the episode apart, as XMLTV's DataDirect grabber numbers them.
  const std::string_view id = program.m_id;
  if (id.size() == 14 && AllDigits(id.substr(2))) {
    std::string value = std::string(id.substr(0, 10)) + "." + std::string(id.substr(10));
    if (!part.empty()) value += "." + part;
    ElementWithAttribute("episode-num", "system", "dd_progid", value, out);
  }
  const std::string_view onscreen = program.m_syndicatedEpisodeNumber;
  if (!onscreen.empty()) ElementWithAttribute("episode-num", "system", "onscreen", onscreen, out);
  if (!part.empty()) ElementWithAttribute("episode-num", "system", "xmltv_ns", ".." + part, out);
}

// "***+" as "3.5/4": an asterisk for each star, a plus sign for half of one.
std::string StarRating(std::string_view stars) {
  const size_t whole = static_cast<size_t>(std::count(stars.begin(), stars.end(), '*'));
  const bool half = !stars.empty() && stars.back() == '+';
  return std::to_string(whole) + (half ? ".5" : "") + "/4";
}

void AppendProgramme(const CSchedule& schedule, const CProgram& program, std::string_view start,
                     std::string_view stop, std::string* out) {
  out->append("  <programme start=\"").append(start).append("\" stop=\"").append(stop);
  out->append("\" channel=\"");
  AppendXmltvAttribute(XmltvChannelId(schedule.m_stationId), out);
  out->append("\">\n");
  Element("    ", "title", program.m_title, out);
  if (!program.m_subtitle.empty()) Element("    ", "sub-title", program.m_subtitle, out);
  if (!program.m_description.empty()) Element("    ", "desc", program.m_description, out);

  std::string credits;
  for (const CCreditRow& row : kCredits) {
    for (std::string_view name : SplitList(row.m_list(program))) {
      Element("      ", row.m_element, name, &credits);
    }
  }
  if (!credits.empty()) out->append("    <credits>\n").append(credits).append("    </credits>\n");

  const std::string_view year = program.m_year;
  const std::string airDate = CompactDate(program.m_originalAirDate);
  if (year.size() == 4 && AllDigits(year)) {
    Element("    ", "date", year, out);
  } else if (!airDate.empty()) {
    Element("    ", "date", airDate, out);
  }

  AppendCategories(program, out);
  int minutes = 0;
  if (DurationMinutes(program.m_runTime, &minutes) && minutes > 0) {
    ElementWithAttribute("length", "units", "minutes", std::to_string(minutes), out);
  }
  AppendEpisodeNumbers(schedule, program, out);

  if (schedule.m_hdtv) out->append("    <video>\n      <quality>HDTV</quality>\n    </video>\n");
  std::string sound;
  const std::string_view dolby = schedule.m_dolby;
  // The Dolby attribute names the sound ("Dolby", "Dolby Digital"), which XMLTV
  // writes in lower case in place of "stereo".
  if (!dolby.empty() && !IsTrue(dolby) && !EqualsIgnoringCase(dolby, "false")) {
    for (char c : dolby) sound.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c);
  } else if (IsTrue(schedule.m_stereo)) {
    sound = "stereo";
  }
  if (!sound.empty()) {
    out->append("    <audio>\n");
    Element("      ", "stereo", sound, out);
    out->append("    </audio>\n");
  }
  if (schedule.m_repeat) {
    out->append("    <previously-shown");
    if (!airDate.empty()) out->append(" start=\"").append(airDate).append("\"");
    out->append("/>\n");
  }
  if (schedule.m_new) out->append("    <new/>\n");
  if (IsTrue(schedule.m_closeCaptioned)) out->append("    <subtitles type=\"teletext\"/>\n");
  if (IsTrue(schedule.m_subTitled)) out->append("    <subtitles type=\"onscreen\"/>\n");

  const std::string_view tvRating = schedule.m_tvRating;
  if (!tvRating.empty()) {
    std::string_view vchip = tvRating;
    for (const CRatingRow& row : kVchipRatings) {
      if (row.m_code == tvRating) vchip = row.m_vchip;
    }
    Rating("VCHIP", vchip, out);
  }
  if (!program.m_mpaaRating.empty()) Rating("MPAA", program.m_mpaaRating, out);
  for (const CAdvisoryRow& row : kAdvisories) {
    if (program.*row.m_flag) Rating("advisory", row.m_value, out);
  }
  if (!program.m_starRating.empty()) {
    out->append("    <star-rating>\n");
    Element("      ", "value", StarRating(program.m_starRating), out);
    out->append("    </star-rating>\n");
  }
  out->append("  </programme>\n");
}

// An airing in the document's order: its channel's place, then its start.
struct CAiring {
  size_t m_channel;
  std::string m_start;  // "YYYYMMDDhhmmss"
  size_t m_schedule;
};

}  // namespace

std::string XmltvChannelId(std::string_view stationId) {
  return "I" + std::string(stationId) + ".labs.zap2it.com";
}

void WriteXmltv(const CProcessData& data, const CXmltvSettings& settings,
                const std::function<void(std::string_view)>& write) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
      "<tv source-info-url=\"";
  AppendXmltvAttribute(settings.m_sourceUrl, &text);
  text.append("\" source-info-name=\"").append(kSourceName);
  text.append("\" generator-info-name=\"Skyvarn " SKYVARN_VERSION "\" generator-info-url=\"");
  text.append(kGeneratorUrl).append("\">\n");

  std::vector<const CStation*> stations;
  for (const CStation& station : data.m_stations) stations.push_back(&station);
  std::sort(stations.begin(), stations.end(),
            [](const CStation* a, const CStation* b) { return a->m_id < b->m_id; });
  std::unordered_map<std::string_view, size_t> channelOf;
  for (size_t i = 0; i < stations.size(); ++i) {
    channelOf.emplace(stations[i]->m_id, i);
    AppendChannel(*stations[i], &text);
  }
  write(text);

  std::vector<CAiring> airings;
  std::string start;
  std::string stop;
  for (size_t i = 0; i < data.m_schedules.size(); ++i) {
    const CSchedule& schedule = data.m_schedules[i];
    const auto channel = channelOf.find(std::string_view(schedule.m_stationId));
    if (channel == channelOf.end()) continue;
    if (data.ProgramOf(schedule) == nullptr) continue;
    if (!ProgrammeTimes(schedule, &start, &stop)) continue;
    if (start.compare(0, 14, settings.m_firstStart) < 0) continue;
    airings.push_back({channel->second, start.substr(0, 14), i});
  }
  std::stable_sort(airings.begin(), airings.end(), [](const CAiring& a, const CAiring& b) {
    return a.m_channel != b.m_channel ? a.m_channel < b.m_channel : a.m_start < b.m_start;
  });

  for (const CAiring& airing : airings) {
    const CSchedule& schedule = data.m_schedules[airing.m_schedule];
    const CProgram& program = *data.ProgramOf(schedule);
    ProgrammeTimes(schedule, &start, &stop);
    text.clear();
    AppendProgramme(schedule, program, start, stop, &text);
    write(text);
  }
  write("</tv>\n");
}

bool WriteXmltvFile(const CProcessData& data, const CXmltvSettings& settings,
                    const std::string& path, int* error) {
  CStagedFile file;
  if (!file.Create(path, error)) {
    if (*error == 0) *error = EIO;
    return false;
  }
  WriteXmltv(data, settings, [&file](std::string_view text) { file.Write(text); });
  if (!file.Commit(error)) {
    if (*error == 0) *error = EIO;
    return false;
  }
  return true;
}

// The corvana EPG document of one class of stations (HD or SD): its lines
// formatted from the model into one buffer, handed to the file a block at a time.

#include "output/epg_writer.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "listings/process_data.h"
#include "output/airing_time.h"
#include "output/xml_encode.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "platform/staged_file.h"

namespace {

constexpr std::string_view kDocumentHead =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<corvanaEPG xmlns=\"urn:corvana:epg\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:fn=\"http://www.w3.org/2004/10/xpath-functions\" "
    "xmlns:xdt=\"http://www.w3.org/2004/10/xpath-datatypes\" Version=\"2\" "
    "CaptureTime=\"0105-02-03T18:54:50\">\n";
constexpr std::string_view kDocumentTail = "  </Provider>\n</corvanaEPG>";

// name="value" with the value escaped, after one blank.
void AppendAttribute(std::string_view name, std::string_view value, std::string* line) {
  line->push_back(' ');
  line->append(name);
  line->append("=\"");
  AppendEpgText(value, line);
  line->push_back('"');
}

void AppendNumberAttribute(std::string_view name, int32_t value, std::string* line) {
  line->push_back(' ');
  line->append(name);
  line->append("=\"");
  line->append(std::to_string(value));
  line->push_back('"');
}

void ChannelLine(const CStation& station, std::string* line) {
  line->append("    <Channel");
  AppendAttribute("ID", station.m_id, line);
  AppendAttribute("CallSign", station.m_callSign, line);
  AppendNumberAttribute("RfChannel", station.m_rfChannel, line);
  AppendNumberAttribute("ReferenceChannel", station.m_referenceChannel, line);
  AppendNumberAttribute("SubChannel", station.m_subChannel, line);
  line->append(CProcessData::IsHDStation(station) ? " ChannelType=\"Digital\""
                                                  : " ChannelType=\"Analog\"");
  AppendAttribute("Network", station.m_affiliate, line);
  line->append("/>\n");
}

// The advisory flags of a program, written in this order when set.
struct CFlagAttribute {
  const char* m_text;
  bool CProgram::*m_flag;
};
constexpr CFlagAttribute kAdvisories[] = {
    {" Language=\"true\"", &CProgram::m_languageAdvisory},
    {" Nudity=\"true\"", &CProgram::m_nudityAdvisory},
    {" Sex=\"true\"", &CProgram::m_sexAdvisory},
    {" Violence=\"true\"", &CProgram::m_violenceAdvisory},
};

// Appends the Show line of an airing to *line.
void ShowLine(const CSchedule& schedule, const CProgram& program, const std::string& start,
              const std::string& end, std::string* line) {
  line->append("    <Show StartTime=\"");
  line->append(start);
  line->append("\" EndTime=\"");
  line->append(end);
  line->push_back('"');
  AppendAttribute("ChannelID", schedule.m_stationId, line);
  AppendAttribute("Title", program.m_title, line);
  if (!program.m_originalAirDate.empty()) {
    line->append(" OrigAirDate=\"");
    AppendEpgText(program.m_originalAirDate, line);
    line->append("T00:00:00\"");
  }
  AppendAttribute("Episode", program.m_subtitle, line);
  if (!program.m_extendedCategory.empty()) {
    AppendAttribute("ExtendedCategory", program.m_extendedCategory, line);
  }
  if (!program.m_category.empty()) AppendAttribute("Category", program.m_category, line);
  if (!program.m_actors.empty()) AppendAttribute("Credits", program.m_actors, line);
  if (schedule.m_hdtv) line->append(" HDTV=\"true\"");
  if (!schedule.m_tvRating.empty()) AppendAttribute("TVRating", schedule.m_tvRating, line);
  if (!program.m_mpaaRating.empty()) AppendAttribute("MPAARating", program.m_mpaaRating, line);
  if (!program.m_starRating.empty()) AppendAttribute("StarRating", program.m_starRating, line);
  for (const auto& advisory : kAdvisories) {
    if (program.*advisory.m_flag) line->append(advisory.m_text);
  }
  if (schedule.m_repeat) line->append(" Repeat=\"true\"");
  if (!program.m_description.empty() || !program.m_originalAirDate.empty() || schedule.m_repeat) {
    line->push_back('>');
    AppendEpgText(program.m_description, line);
    line->append("</Show>\n");
  } else {
    line->append("/>\n");
  }
}

// The document's text is handed to the file once this much is waiting.
constexpr size_t kFlushBytes = 256 * 1024;

// Appends the Show lines of the class's airings to *text, handing the text to
// write whenever it holds kFlushBytes. True when there was at least one line.
template <typename Write>
bool WriteShowLines(const CProcessData& data, bool hd, std::string* text, Write&& write) {
  bool wroteAny = false;
  std::string start;
  std::string end;
  // The airings of a station come one after another: its lookup is kept.
  const CSharedText* lastStationId = nullptr;
  const CStation* station = nullptr;
  for (const CSchedule& schedule : data.m_schedules) {
    // The station first: most airings belong to the other document, and their
    // program need not be looked up.
    if (!lastStationId || !(*lastStationId == schedule.m_stationId)) {
      station = data.FindStation(schedule.m_stationId);
      lastStationId = &schedule.m_stationId;
    }
    if (!station || CProcessData::IsHDStation(*station) != hd) continue;
    const CProgram* program = data.ProgramOf(schedule);
    if (!program) continue;
    // An airing whose time or duration cannot be read has no place in the guide.
    if (!AiringTimes(schedule.m_time, schedule.m_duration, &start, &end)) continue;
    wroteAny = true;
    ShowLine(schedule, *program, start, end, text);
    if (text->size() >= kFlushBytes) {
      write(*text);
      text->clear();
    }
  }
  return wroteAny;
}

}  // namespace

bool WriteEpgDocument(const CProcessData& data, CConsole& console, const std::string& directory,
                      const std::string& fileName, int providerId, bool hd, int* error) {
  int ignored = 0;
  int& outputError = error ? *error : ignored;
  std::string path = directory + "/" + fileName;
  CStagedFile file;
  int fileError = 0;
  outputError = 0;
  if (!file.Create(path, &fileError)) {
    console.Printf("Cannot write the EPG document [%s]: %s\n", path.c_str(),
                   ErrnoText(fileError).c_str());
    outputError = fileError ? fileError : EIO;
    return false;
  }

  bool wroteAny = false;
  std::string text;
  text.reserve(kFlushBytes + 64 * 1024);
  text.append(kDocumentHead);
  text.append("  <Provider ID=\"" + std::to_string(providerId) +
              "\" Name=\"Zap2it DataDirect\" ProviderType=\"" + (hd ? "Digital" : "Analog") +
              "\">\n");
  for (const CStation& station : data.m_stations) {
    if (CProcessData::IsHDStation(station) != hd) continue;
    wroteAny = true;
    ChannelLine(station, &text);
  }
  auto write = [&file](const std::string& block) { file.Write(block); };
  wroteAny |= WriteShowLines(data, hd, &text, write);
  text.append(kDocumentTail);
  file.Write(text);
  if (!file.Commit(&fileError)) {
    console.Printf("Cannot write the EPG document [%s]: %s\n", path.c_str(),
                   ErrnoText(fileError).c_str());
    outputError = fileError ? fileError : EIO;
    return false;
  }
  return wroteAny;
}

// The corvana EPG document of one class of stations (HD or SD): its lines
// formatted from the model into a CDocumentBuffer, which hands them to the file.

#include "output/epg_writer.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listings/process_data.h"
#include "output/airing_time.h"
#include "output/document_buffer.h"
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

void AppendNumberAttribute(std::string_view name, int32_t value, CDocumentBuffer* out) {
  out->Append(" ");
  out->Append(name);
  out->Append("=\"");
  out->AppendNumber(value);
  out->Append("\"");
}

void ChannelLine(const CStation& station, CDocumentBuffer* out) {
  out->Append("    <Channel");
  out->AppendAttribute("ID", station.m_id);
  out->AppendAttribute("CallSign", station.m_callSign);
  AppendNumberAttribute("RfChannel", station.m_rfChannel, out);
  AppendNumberAttribute("ReferenceChannel", station.m_referenceChannel, out);
  AppendNumberAttribute("SubChannel", station.m_subChannel, out);
  out->Append(CProcessData::IsHDStation(station) ? " ChannelType=\"Digital\""
                                                 : " ChannelType=\"Analog\"");
  out->AppendAttribute("Network", station.m_affiliate);
  out->Append("/>\n");
}

// The advisory flags of a program, written in this order when set.
struct CFlagAttribute {
  std::string_view m_text;
  bool CProgram::*m_flag;
};
constexpr CFlagAttribute kAdvisories[] = {
    {" Language=\"true\"", &CProgram::m_languageAdvisory},
    {" Nudity=\"true\"", &CProgram::m_nudityAdvisory},
    {" Sex=\"true\"", &CProgram::m_sexAdvisory},
    {" Violence=\"true\"", &CProgram::m_violenceAdvisory},
};

// Appends the Show line of an airing.
void ShowLine(const CSchedule& schedule, const CProgram& program, std::string_view start,
              std::string_view end, CDocumentBuffer* out) {
  out->Append("    <Show StartTime=\"");
  out->Append(start);
  out->Append("\" EndTime=\"");
  out->Append(end);
  out->Append("\"");
  out->AppendAttribute("ChannelID", schedule.m_stationId);
  out->AppendAttribute("Title", program.m_title);
  if (!program.m_originalAirDate.empty()) {
    out->Append(" OrigAirDate=\"");
    out->AppendText(program.m_originalAirDate);
    out->Append("T00:00:00\"");
  }
  out->AppendAttribute("Episode", program.m_subtitle);
  if (!program.m_extendedCategory.empty()) {
    out->AppendAttribute("ExtendedCategory", program.m_extendedCategory);
  }
  if (!program.m_category.empty()) out->AppendAttribute("Category", program.m_category);
  if (!program.m_actors.empty()) out->AppendAttribute("Credits", program.m_actors);
  if (schedule.m_hdtv) out->Append(" HDTV=\"true\"");
  if (!schedule.m_tvRating.empty()) out->AppendAttribute("TVRating", schedule.m_tvRating);
  if (!program.m_mpaaRating.empty()) out->AppendAttribute("MPAARating", program.m_mpaaRating);
  if (!program.m_starRating.empty()) out->AppendAttribute("StarRating", program.m_starRating);
  for (const auto& advisory : kAdvisories) {
    if (program.*advisory.m_flag) out->Append(advisory.m_text);
  }
  if (schedule.m_repeat) out->Append(" Repeat=\"true\"");
  if (!program.m_description.empty() || !program.m_originalAirDate.empty() || schedule.m_repeat) {
    out->Append(">");
    out->AppendText(program.m_description);
    out->Append("</Show>\n");
  } else {
    out->Append("/>\n");
  }
}

// The positions in m_schedules of the airings on the class's stations, in
// document order.
std::vector<uint32_t> AiringsOfClass(const CProcessData& data, bool hd) {
  std::vector<uint32_t> airings;
  // The airings of a station come one after another: its lookup is kept.
  const CSharedText* lastStationId = nullptr;
  const CStation* station = nullptr;
  for (size_t i = 0; i < data.m_schedules.size(); ++i) {
    const CSchedule& schedule = data.m_schedules[i];
    if (!lastStationId || !(*lastStationId == schedule.m_stationId)) {
      station = data.FindStation(schedule.m_stationId);
      lastStationId = &schedule.m_stationId;
    }
    if (station && CProcessData::IsHDStation(*station) == hd) {
      airings.push_back(static_cast<uint32_t>(i));
    }
  }
  return airings;
}

// The program of an airing by its resolved position alone, or nullptr.
const CProgram* ResolvedProgram(const CProcessData& data, const CSchedule& schedule) {
  const int32_t index = schedule.m_programIndex;
  if (index < 0 || static_cast<size_t>(index) >= data.m_programs.size()) return nullptr;
  return &data.m_programs.at(index);
}

// The model is much larger than the processor's caches, and an airing's program
// and the program's texts lie anywhere in it: without help the writer spends most
// of its time waiting for them. So the program of an airing a few lines ahead is
// asked for early, and the texts of a program nearer ahead, once its record is
// there; they arrive while the lines before are formatted. (The requests are
// written out in the loop: GCC drops a function that does nothing but prefetch.)
constexpr size_t kAiringAhead = 16;
constexpr size_t kProgramAhead = 8;
constexpr size_t kTextsAhead = 4;

// Appends the Show lines of the class's airings. True when there was at least one.
bool ShowLines(const CProcessData& data, bool hd, CDocumentBuffer* out) {
  bool wroteAny = false;
  CTimeText start;
  CTimeText end;
  const std::vector<uint32_t> airings = AiringsOfClass(data, hd);
  for (size_t i = 0; i < airings.size(); ++i) {
    if (i + kAiringAhead < airings.size()) {
      const char* record =
          reinterpret_cast<const char*>(&data.m_schedules[airings[i + kAiringAhead]]);
      __builtin_prefetch(record);
      __builtin_prefetch(record + sizeof(CSchedule) - 1);
    }
    if (i + kProgramAhead < airings.size()) {
      const CSchedule& ahead = data.m_schedules[airings[i + kProgramAhead]];
      if (const CProgram* program = ResolvedProgram(data, ahead)) {
        const char* record = reinterpret_cast<const char*>(program);
        for (size_t at = 0; at < sizeof(CProgram); at += 64) __builtin_prefetch(record + at);
        __builtin_prefetch(record + sizeof(CProgram) - 1);
      }
    }
    if (i + kTextsAhead < airings.size()) {
      const CSchedule& ahead = data.m_schedules[airings[i + kTextsAhead]];
      if (const CProgram* program = ResolvedProgram(data, ahead)) {
        // c_str() is the address of the characters, found without reading them.
        for (const CSharedText* text :
             {&program->m_title, &program->m_subtitle, &program->m_description,
              &program->m_originalAirDate, &program->m_category, &program->m_extendedCategory,
              &program->m_actors}) {
          if (!text->empty()) __builtin_prefetch(text->c_str());
        }
      }
    }
    const CSchedule& schedule = data.m_schedules[airings[i]];
    const CProgram* program = data.ProgramOf(schedule);
    if (!program) continue;
    // An airing whose time or duration cannot be read has no place in the guide.
    int64_t from, to;
    if (!AiringSeconds(schedule.m_time, schedule.m_duration, &from, &to)) continue;
    wroteAny = true;
    ShowLine(schedule, *program, start.Format(from), end.Format(to), out);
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
  CDocumentBuffer out(file);
  out.Append(kDocumentHead);
  out.Append("  <Provider ID=\"");
  out.AppendNumber(providerId);
  out.Append(hd ? "\" Name=\"Zap2it DataDirect\" ProviderType=\"Digital\">\n"
                : "\" Name=\"Zap2it DataDirect\" ProviderType=\"Analog\">\n");
  for (const CStation& station : data.m_stations) {
    if (CProcessData::IsHDStation(station) != hd) continue;
    wroteAny = true;
    ChannelLine(station, &out);
  }
  wroteAny |= ShowLines(data, hd, &out);
  out.Append(kDocumentTail);
  out.Flush();
  if (!file.Commit(&fileError)) {
    console.Printf("Cannot write the EPG document [%s]: %s\n", path.c_str(),
                   ErrnoText(fileError).c_str());
    outputError = fileError ? fileError : EIO;
    return false;
  }
  return wroteAny;
}

// The corvana EPG document of one class of stations (HD or SD), streamed to the
// file one line at a time.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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
  line->assign("    <Channel");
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

// Airings per block of Show lines: about half a megabyte of document.
constexpr size_t kBlockAirings = 2048;
// A block's text is handed on once it holds this much, whatever is left of the
// block: a program of a long description may be aired thousands of times.
constexpr size_t kBlockBytes = 512 * 1024;

// The Show lines of the airings [*next, last) of the class, appended to *out
// until it holds kBlockBytes; *next is then the first airing not formatted.
// True when there was at least one line. The model is only read (no counted
// text is copied), so two blocks can be formatted at the same time.
bool AppendShowLines(const CProcessData& data, size_t* next, size_t last, bool hd,
                     std::string* out) {
  bool wroteAny = false;
  std::string start;
  std::string end;
  // The airings of a station come one after another: its lookup is kept.
  const CSharedText* lastStationId = nullptr;
  const CStation* station = nullptr;
  size_t i = *next;
  for (; i < last && out->size() < kBlockBytes; ++i) {
    const CSchedule* schedule = data.m_schedules[i].get();
    if (!schedule) continue;
    // The station first: most airings belong to the other document, and their
    // program need not be looked up.
    if (!lastStationId || !(*lastStationId == schedule->m_stationId)) {
      station = data.FindStation(schedule->m_stationId.str());
      lastStationId = &schedule->m_stationId;
    }
    if (!station || CProcessData::IsHDStation(*station) != hd) continue;
    const CProgram* program = data.FindProgram(schedule->m_programId);
    if (!program) continue;
    // An airing whose time or duration cannot be read has no place in the guide.
    if (!AiringTimes(schedule->m_time, schedule->m_duration, &start, &end)) continue;
    wroteAny = true;
    ShowLine(*schedule, *program, start, end, out);
  }
  *next = i;
  return wroteAny;
}

// Formats the Show lines of a document block by block and hands the blocks to
// write in document order. Formatting waits on memory (every airing reaches for
// its program's record and texts), so a second thread formats the odd blocks
// while this one formats the even ones; at most one finished block waits.
class CShowBlocks {
 public:
  CShowBlocks(const CProcessData& data, bool hd)
      : m_data(data),
        m_hd(hd),
        m_count(data.m_schedules.size()),
        m_blocks((m_count + kBlockAirings - 1) / kBlockAirings) {}
  ~CShowBlocks() { StopHelper(); }
  CShowBlocks(const CShowBlocks&) = delete;
  CShowBlocks& operator=(const CShowBlocks&) = delete;

  // Calls write(text) for every block in order; true when any Show line was made.
  template <typename Write>
  bool Run(Write&& write) {
    if (m_blocks > 1) {
      try {
        m_helper = std::thread([this] { Help(); });
      } catch (...) {
        // No second thread: every block is formatted here.
      }
    }
    bool wroteAny = false;
    std::string text;
    for (size_t block = 0; block < m_blocks; ++block) {
      size_t next = block * kBlockAirings;
      const size_t last = std::min(next + kBlockAirings, m_count);
      text.clear();
      if (block % 2 == 1 && m_helper.joinable()) TakeHelped(block, &text, &wroteAny, &next);
      // What the helper left of the block, or all of it, a piece at a time.
      for (;;) {
        if (next < last) wroteAny |= AppendShowLines(m_data, &next, last, m_hd, &text);
        write(text);
        text.clear();
        if (next >= last) break;
      }
    }
    StopHelper();
    return wroteAny;
  }

 private:
  // The second thread: the odd blocks, each handed over once the one before it
  // was taken; a block of long lines only up to kBlockBytes, the caller
  // formatting the rest.
  void Help() {
    try {
      for (size_t block = 1; block < m_blocks; block += 2) {
        std::string text;
        size_t next = block * kBlockAirings;
        const bool wroteAny =
            AppendShowLines(m_data, &next, std::min(next + kBlockAirings, m_count), m_hd, &text);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stop || !m_ready; });
        if (m_stop) return;
        m_readyText.swap(text);
        m_readyBlock = block;
        m_readyNext = next;
        m_readyWroteAny = wroteAny;
        m_ready = true;
        m_changed.notify_all();
      }
    } catch (...) {
      // Out of memory: the blocks not handed over are formatted by the caller.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_failed = true;
      m_changed.notify_all();
    }
  }

  // The helper's text of block into *text, and into *next the first airing it
  // did not format; false when the helper gave up.
  bool TakeHelped(size_t block, std::string* text, bool* wroteAny, size_t* next) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return (m_ready && m_readyBlock == block) || m_failed; });
    if (!m_ready || m_readyBlock != block) return false;
    text->swap(m_readyText);
    *next = m_readyNext;
    *wroteAny |= m_readyWroteAny;
    m_ready = false;
    m_changed.notify_all();
    return true;
  }

  void StopHelper() {
    if (!m_helper.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_helper.join();
  }

  const CProcessData& m_data;
  const bool m_hd;
  const size_t m_count;
  const size_t m_blocks;
  std::thread m_helper;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ready = false;  // m_readyText holds block m_readyBlock
  size_t m_readyBlock = 0;
  size_t m_readyNext = 0;  // the first airing of the block the helper did not format
  bool m_readyWroteAny = false;
  std::string m_readyText;
  bool m_stop = false;
  bool m_failed = false;
};

}  // namespace

bool CProcessData::GenerateXMLOutput(const std::string& directory, const std::string& fileName,
                                     int providerId, bool hd) {
  std::string path = directory + "/" + fileName;
  CStagedFile file;
  int error = 0;
  m_outputError = 0;
  if (!file.Create(path, &error)) {
    m_platform.console.Printf("Cannot write the EPG document [%s]: %s\n", path.c_str(),
                              ErrnoText(error).c_str());
    m_outputError = error ? error : EIO;
    return false;
  }

  bool wroteAny = false;
  std::string line;
  file.Write(kDocumentHead);
  line = "  <Provider ID=\"" + std::to_string(providerId) +
         "\" Name=\"Zap2it DataDirect\" ProviderType=\"" + (hd ? "Digital" : "Analog") + "\">\n";
  file.Write(line);

  for (const auto& [id, station] : m_stations) {
    if (!station || IsHDStation(*station) != hd) continue;
    wroteAny = true;
    ChannelLine(*station, &line);
    file.Write(line);
  }

  CShowBlocks shows(*this, hd);
  wroteAny |= shows.Run([&file](const std::string& text) { file.Write(text); });

  file.Write(kDocumentTail);
  if (!file.Commit(&error)) {
    m_platform.console.Printf("Cannot write the EPG document [%s]: %s\n", path.c_str(),
                              ErrnoText(error).c_str());
    m_outputError = error ? error : EIO;
    return false;
  }
  return wroteAny;
}

// The listings document: read as a stream, its SOAP envelope checked level by
// level, and each XTVD section handed to its reader in document order. What the
// user sees is as if the whole document had been parsed first: the sections fill a
// fresh model whose console lines are held back, and both are taken over only when
// the document ended without a parse error.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "listings/my_error_reporter.h"
#include "listings/process_data.h"
#include "listings/section_reader.h"
#include "listings/xml_reader.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/debug_channel.h"

namespace {

// Keeps what the section readers print until the document has parsed cleanly.
class CHeldConsole : public CConsole {
 public:
  explicit CHeldConsole(CConsole& real) : m_real(real) {}
  void Write(std::string_view text) override { m_held.append(text); }
  void WriteError(std::string_view text) override { m_real.WriteError(text); }
  int WaitKey(bool echo) override { return m_real.WaitKey(echo); }
  void Release() {
    if (!m_held.empty()) m_real.Write(m_held);
    m_held.clear();
  }

 private:
  CConsole& m_real;
  std::string m_held;
};

// The sections of an xtvd element, their progress lines and readers.
struct CSectionRow {
  std::string_view m_name;
  const char* m_progress;
  std::unique_ptr<CSectionReader> (*m_reader)(CListingsParse& parse);
};
const CSectionRow kXtvdSections[] = {
    {"stations", "Parsing stations\n", StationsReader},
    {"lineups", "Parsing lineups\n", LineupsReader},
    {"schedules", "Parsing schedules\n", SchedulesReader},
    {"programs", "Parsing programs\n", ProgramsReader},
    {"productionCrew", "Parsing productionCrew\n", ProductionCrewReader},
    {"genres", "Parsing genres\n", GenresReader},
};

// The envelope levels below the root: the second child node of each must be the
// named element.
struct CLevelRow {
  std::string_view m_name;
  const char* m_failure;
};
const CLevelRow kEnvelopeLevels[] = {
    {"SOAP-ENV:Body", "Wrong child node, must be SOAP-ENV:Body.\n"},
    {"ns1:downloadResponse", "Wrong child node, must be ns1:downloadResponse.\n"},
    {"xtvdResponse", "Wrong child node, must be xtvdResponse.\n"},
};
constexpr int kLevels = static_cast<int>(std::size(kEnvelopeLevels));

// The time of day of the console's stage lines.
constexpr const char* kStageTimeFormat = "%H:%M:%S";

// The walk of the document: the root must be SOAP-ENV:Envelope, and below it the
// second child node of each level the element of kEnvelopeLevels; the children
// of xtvdResponse are then the messages and xtvd elements, and the children of
// an xtvd element the sections. Everything else is passed over.
class CEnvelopeWalk : public CXmlWalker {
 public:
  explicit CEnvelopeWalk(CListingsParse& parse) : m_parse(parse) {}

  // The envelope's failure text, or nullptr when it had the expected shape.
  const char* failure() const { return m_rootSeen ? m_failure : "No root node."; }

  void Start(int depth, const CXmlElement& element) override {
    if (m_section) {
      m_section->Start(depth - m_sectionDepth, element);
      return;
    }
    switch (m_phase) {
      case Phase::kRoot:
        m_rootSeen = true;
        if (!element.Is("SOAP-ENV:Envelope")) {
          Fail("Wrong root node, must be SOAP-ENV:Envelope.\n");
        } else {
          m_phase = Phase::kLevels;
          m_depth = depth;
        }
        return;
      case Phase::kLevels:
        if (depth != m_depth + 1) return;
        if (++m_children < 2) return;
        if (!element.Is(kEnvelopeLevels[m_level].m_name)) {
          Fail(kEnvelopeLevels[m_level].m_failure);
          return;
        }
        ++m_depth;
        m_children = 0;
        if (++m_level == kLevels) m_phase = Phase::kResponse;
        return;
      case Phase::kResponse:
        if (depth != m_depth + 1) return;
        if (element.Is("messages")) {
          Open(MessagesReader(m_parse), depth);
        } else if (element.Is("xtvd")) {
          m_phase = Phase::kXtvd;
        }
        return;
      case Phase::kXtvd:
        if (depth != m_depth + 2) return;
        for (const auto& row : kXtvdSections) {
          if (element.Is(row.m_name)) {
            m_parse.m_model.m_platform.console.Write(row.m_progress);
            Open(row.m_reader(m_parse), depth);
            return;
          }
        }
        return;
      case Phase::kDone:
        return;
    }
  }

  void Leaf(int depth, const CXmlLeaf& leaf) override {
    if (m_section) {
      m_section->Leaf(depth - m_sectionDepth, leaf.m_value);
      return;
    }
    // A node of any kind counts as a child of the envelope's levels.
    if (m_phase == Phase::kLevels && depth == m_depth + 1 && ++m_children >= 2) {
      Fail(kEnvelopeLevels[m_level].m_failure);
    }
  }

  bool WantsValue(int depth) override {
    return m_section && m_section->WantsValue(depth - m_sectionDepth);
  }

  void End(int depth) override {
    if (m_section) {
      if (depth > m_sectionDepth) {
        m_section->End(depth - m_sectionDepth);
        return;
      }
      m_section->Finish();
      m_section.reset();
      return;
    }
    switch (m_phase) {
      case Phase::kLevels:
        // The level ended before its second child.
        if (depth == m_depth) Fail(kEnvelopeLevels[m_level].m_failure);
        return;
      case Phase::kResponse:
        if (depth == m_depth) m_phase = Phase::kDone;
        return;
      case Phase::kXtvd:
        if (depth == m_depth + 1) m_phase = Phase::kResponse;
        return;
      default:
        return;
    }
  }

 private:
  enum class Phase { kRoot, kLevels, kResponse, kXtvd, kDone };

  void Fail(const char* failure) {
    m_failure = failure;
    m_phase = Phase::kDone;
  }
  void Open(std::unique_ptr<CSectionReader> reader, int depth) {
    m_section = std::move(reader);
    m_sectionDepth = depth;
  }

  CListingsParse& m_parse;
  Phase m_phase = Phase::kRoot;
  bool m_rootSeen = false;
  const char* m_failure = nullptr;
  int m_depth = 0;     // the element whose children are walked (xtvdResponse's from kResponse)
  int m_level = 0;     // kEnvelopeLevels' row looked for
  int m_children = 0;  // the child nodes of that level seen so far
  std::unique_ptr<CSectionReader> m_section;  // the section being read
  int m_sectionDepth = 0;
};

}  // namespace

bool CProcessData::ConvertDataDirectData(const std::string& directory, const std::string& iniPath,
                                         const std::string& replyPath) {
  CConsole& console = m_platform.console;
  CDebugChannel& debug = m_platform.debug;
  auto report = [&](const std::string& text) {
    debug.Output(text);
    console.Write(text);
  };

  std::string path = directory + "/SkyvarnEPGData.xml";
  console.Printf("Parsing DataDirect data [%s]\n", path.c_str());
  const std::string& readPath = replyPath.empty() ? path : replyPath;

  // The library is held for the whole call, also when this object's own start of
  // it failed: that failure is reported here like any other.
  try {
    xercesc::XMLPlatformUtils::Initialize();
  } catch (const xercesc::XMLException& e) {
    console.Printf("Parsing Zap2it DataDirect Data.  Start Time: %s\n",
                   LocalTimeText(m_platform.clock.Now(), kStageTimeFormat).c_str());
    // Without the library, its transcoder is not there either: ASCII is kept.
    std::string message;
    for (const XMLCh* c = e.getMessage(); c && *c; ++c) message += *c < 0x80 ? char(*c) : '?';
    report("XML Exception Parsing File [" + path + "]. [" + message + "]");
    return false;
  } catch (...) {
    console.Printf("Parsing Zap2it DataDirect Data.  Start Time: %s\n",
                   LocalTimeText(m_platform.clock.Now(), kStageTimeFormat).c_str());
    report("Unexpected Exception Parsing File [" + path + "].\n");
    return false;
  }

  bool parsed = false;
  {
    MyErrorReporter errors(console, debug);
    console.Printf("Parsing Zap2it DataDirect Data.  Start Time: %s\n",
                   LocalTimeText(m_platform.clock.Now(), kStageTimeFormat).c_str());

    // The sections fill a copy of the model, printing into a held console.
    CHeldConsole held(console);
    CPlatform heldPlatform{held,           m_platform.registry, m_platform.profile,
                           m_platform.com, m_platform.debug,    m_platform.clock};
    // Its texts go to an arena of its own; the records copied refer to this
    // model's arena, which stays.
    CProcessData fresh(heldPlatform);
    fresh.m_stations = m_stations;
    fresh.m_programs = m_programs;
    fresh.m_schedules = m_schedules;

    CXmlStream reader(&errors);
    // At a terminal, how far the parse has come; the line is gone before the
    // next line of the run.
    int shownPercent = -1;
    reader.SetProgress([&console, &shownPercent](double done) {
      int percent = static_cast<int>(done * 100);
      if (percent == shownPercent) return;
      shownPercent = percent;
      console.ShowProgress("Parsing: " + std::to_string(percent) + "%");
    });
    const char* envelopeFailure = nullptr;
    {
      CListingsParse parse(fresh, iniPath);
      CEnvelopeWalk walk(parse);
      reader.ReadFile(readPath, walk);
      envelopeFailure = walk.failure();
    }

    switch (reader.failure()) {
      case CXmlStream::Failure::kNone:
        break;
      case CXmlStream::Failure::kXmlException:
        report("XML Exception Parsing File [" + path + "]. [" + reader.failureMessage() + "]");
        break;
      case CXmlStream::Failure::kSaxParseException:
        report("SAX Parse Exception Parsing File [" + path + "]. [" + reader.failureMessage() +
               "]");
        break;
      case CXmlStream::Failure::kOther:
        report("Unexpected Exception Parsing File [" + path + "].\n");
        break;
    }
    if (reader.failure() != CXmlStream::Failure::kNone) {
      // nothing more
    } else if (errors.m_sawErrors) {
      report("Parsing error for file [" + path + "] message [" + errors.m_lastMessage + "].");
    } else if (envelopeFailure) {
      report(envelopeFailure);
    } else {
      held.Release();
      m_stations.swap(fresh.m_stations);
      m_schedules.swap(fresh.m_schedules);
      m_programs.swap(fresh.m_programs);
      m_texts.Adopt(std::move(fresh.m_texts));
      ResolvePrograms();
      parsed = true;
    }
  }
  xercesc::XMLPlatformUtils::Terminate();
  if (parsed) {
    console.Printf("Parse Complete.  End Time: %s\n",
                   LocalTimeText(m_platform.clock.Now(), kStageTimeFormat).c_str());
  }
  return parsed;
}

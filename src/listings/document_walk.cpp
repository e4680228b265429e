// The listings document: loaded as a stream, its SOAP envelope checked level by
// level, and each XTVD section handed to its parser in document order. What the
// user sees is as if the whole document had been parsed first: the sections fill a
// fresh model whose console lines are held back, and both are taken over only when
// the document ended without a parse error.

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "listings/my_error_reporter.h"
#include "listings/process_data.h"
#include "listings/xml_reader.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/debug_channel.h"

namespace {

using Event = CXmlPullReader::Event;

// Keeps what the section parsers print until the document has parsed cleanly.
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

// The sections of an xtvd element, their progress lines and parsers.
struct CSectionRow {
  std::string_view m_name;
  const char* m_progress;
  int (*m_parse)(CProcessData& data, CXmlSection& section, const std::string& iniPath);
};
const CSectionRow kXtvdSections[] = {
    {"stations", "Parsing stations\n",
     [](CProcessData& d, CXmlSection& s, const std::string&) { return d.ParseStationsDataXML(s); }},
    {"lineups", "Parsing lineups\n",
     [](CProcessData& d, CXmlSection& s, const std::string& ini) {
       return d.ParseLineupsDataXML(s, ini);
     }},
    {"schedules", "Parsing schedules\n",
     [](CProcessData& d, CXmlSection& s, const std::string&) {
       return d.ParseSchedulesDataXML(s);
     }},
    {"programs", "Parsing programs\n",
     [](CProcessData& d, CXmlSection& s, const std::string&) { return d.ParseProgramsDataXML(s); }},
    {"productionCrew", "Parsing productionCrew\n",
     [](CProcessData& d, CXmlSection& s, const std::string&) {
       return d.ParseProductionCrewDataXML(s);
     }},
    {"genres", "Parsing genres\n",
     [](CProcessData& d, CXmlSection& s, const std::string&) { return d.ParseGenresDataXML(s); }},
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

std::string LocalTimeText(time_t now) {
  struct tm local = {};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Reads the next child node of the element whose start was the last event: the
// whole node is skipped (its subtree is not kept). *start holds the node's start
// event when it is an element. False when the element ended (or the document).
bool NextChild(CXmlPullReader& reader, Event* event) {
  if (!reader.Next(event)) return false;
  return event->m_type != Event::Type::kEnd;
}

// The element's second child node, which must be the element named name: true
// with its start event in *event, the reader inside it. False otherwise.
bool SecondChildIs(CXmlPullReader& reader, std::string_view name, Event* event) {
  if (!NextChild(reader, event)) return false;
  if (event->m_type == Event::Type::kStart && !reader.SkipElement()) return false;
  if (!NextChild(reader, event)) return false;
  return event->m_type == Event::Type::kStart && event->m_name == name;
}

// Walks the children of an xtvd element (the reader just inside it).
void WalkXtvd(CXmlPullReader& reader, CProcessData& model, CConsole& console,
              const std::string& iniPath) {
  Event event;
  while (NextChild(reader, &event)) {
    if (event.m_type != Event::Type::kStart) continue;
    const CSectionRow* row = nullptr;
    for (const auto& candidate : kXtvdSections) {
      if (event.m_name == candidate.m_name) row = &candidate;
    }
    if (!row) {
      reader.SkipElement();
      continue;
    }
    console.Write(row->m_progress);
    CXmlReaderSection section(reader, std::move(event));
    row->m_parse(model, section, iniPath);
    section.Finish();
  }
}

// Walks the children of xtvdResponse (the reader just inside it).
void WalkXtvdResponse(CXmlPullReader& reader, CProcessData& model, CConsole& console,
                      const std::string& iniPath) {
  Event event;
  while (NextChild(reader, &event)) {
    if (event.m_type != Event::Type::kStart) continue;
    if (event.m_name == "messages") {
      CXmlReaderSection section(reader, std::move(event));
      model.ParseMessagesDataXML(section);
      section.Finish();
    } else if (event.m_name == "xtvd") {
      WalkXtvd(reader, model, console, iniPath);
    } else {
      reader.SkipElement();
    }
  }
}

// The envelope down to xtvdResponse, then the sections. Returns the envelope's
// failure text, or nullptr when it had the expected shape.
const char* WalkEnvelope(CXmlPullReader& reader, CProcessData& model, CConsole& console,
                         const std::string& iniPath) {
  Event event;
  // The document element; what comes before it (comments, processing
  // instructions) is not part of the walk.
  do {
    if (!reader.Next(&event)) return "No root node.";
  } while (event.m_type != Event::Type::kStart);
  if (event.m_name != "SOAP-ENV:Envelope") return "Wrong root node, must be SOAP-ENV:Envelope.\n";
  for (const auto& level : kEnvelopeLevels) {
    if (!SecondChildIs(reader, level.m_name, &event)) return level.m_failure;
  }
  WalkXtvdResponse(reader, model, console, iniPath);
  return nullptr;
}

template <typename Map>
void CopyRecords(const Map& from, Map* to) {
  for (const auto& [id, record] : from) {
    if (record) {
      (*to)[id] = std::make_unique<typename Map::mapped_type::element_type>(*record);
    }
  }
}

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
                   LocalTimeText(m_platform.clock.Now()).c_str());
    // Without the library, its transcoder is not there either: ASCII is kept.
    std::string message;
    for (const XMLCh* c = e.getMessage(); c && *c; ++c) message += *c < 0x80 ? char(*c) : '?';
    report("XML Exception Parsing File [" + path + "]. [" + message + "]");
    return false;
  } catch (...) {
    console.Printf("Parsing Zap2it DataDirect Data.  Start Time: %s\n",
                   LocalTimeText(m_platform.clock.Now()).c_str());
    report("Unexpected Exception Parsing File [" + path + "].\n");
    return false;
  }

  bool parsed = false;
  {
    MyErrorReporter errors(console, debug);
    console.Printf("Parsing Zap2it DataDirect Data.  Start Time: %s\n",
                   LocalTimeText(m_platform.clock.Now()).c_str());

    // The sections fill a copy of the model, printing into a held console.
    CHeldConsole held(console);
    CPlatform heldPlatform{held,           m_platform.registry, m_platform.profile,
                           m_platform.com, m_platform.debug,    m_platform.clock};
    CProcessData fresh(heldPlatform);
    CopyRecords(m_stations, &fresh.m_stations);
    CopyRecords(m_programs, &fresh.m_programs);
    fresh.m_schedules.reserve(m_schedules.size());
    for (const auto& schedule : m_schedules) {
      if (schedule) fresh.m_schedules.push_back(std::make_unique<CSchedule>(*schedule));
    }

    const char* envelopeFailure = nullptr;
    CXmlPullReader reader(&errors);
    if (reader.OpenFile(readPath)) {
      envelopeFailure = WalkEnvelope(reader, fresh, held, iniPath);
      reader.Drain();
    }

    switch (reader.failure()) {
      case CXmlPullReader::Failure::kNone:
        break;
      case CXmlPullReader::Failure::kXmlException:
        report("XML Exception Parsing File [" + path + "]. [" + reader.failureMessage() + "]");
        break;
      case CXmlPullReader::Failure::kSaxParseException:
        report("SAX Parse Exception Parsing File [" + path + "]. [" + reader.failureMessage() +
               "]");
        break;
      case CXmlPullReader::Failure::kOther:
        report("Unexpected Exception Parsing File [" + path + "].\n");
        break;
    }
    if (reader.failure() != CXmlPullReader::Failure::kNone) {
      // nothing more
    } else if (errors.m_sawErrors) {
      report("Parsing error for file [" + path + "] message [" + errors.m_lastMessage + "].");
    } else if (envelopeFailure) {
      report(envelopeFailure);
    } else {
      held.Release();
      m_stations = std::move(fresh.m_stations);
      m_schedules = std::move(fresh.m_schedules);
      m_programs = std::move(fresh.m_programs);
      fresh.m_stations.clear();
      fresh.m_schedules.clear();
      fresh.m_programs.clear();
      parsed = true;
    }
  }
  xercesc::XMLPlatformUtils::Terminate();
  if (parsed) {
    console.Printf("Parse Complete.  End Time: %s\n",
                   LocalTimeText(m_platform.clock.Now()).c_str());
  }
  return parsed;
}

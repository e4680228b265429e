// CProcessData's life: the XML library's start and stop, and the model's
// lookups and release.

#include "listings/process_data.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "platform/console.h"
#include "platform/debug_channel.h"
#include "platform/heap_release.h"

CProcessData::CProcessData(CPlatform& platform) : m_platform(platform) {
  XercesInit();
  // The XML library is started before the endpoint is set; m_serviceUrl stays empty, so host and
  // path are used.
  m_serviceHost = kDefaultServiceHost;
  m_serviceVirtualHost = kDefaultServiceVirtualHost;
}

// Matches the constructor's Initialize with one Terminate, which keeps Xerces' count balanced when
// several objects live at once.
CProcessData::~CProcessData() { XercesClose(); }

int CProcessData::XercesInit() {
  try {
    xercesc::XMLPlatformUtils::Initialize();
  } catch (const xercesc::XMLException& e) {
    // transcode returns a newly allocated C string, which must go back through XMLString::release
    // rather than delete; it may be null, hence the "" below.
    char* message = xercesc::XMLString::transcode(e.getMessage());
    m_platform.debug.Output("Error during Xerces-c Initialization.\n");
    m_platform.debug.Output("  Exception message:");
    m_platform.debug.Output(message ? message : "");
    m_platform.debug.Output("\n");
    xercesc::XMLString::release(&message);
    return 1;
  }
  return 0;
}

void CProcessData::XercesClose() { xercesc::XMLPlatformUtils::Terminate(); }

void CProcessData::Cleanup() {
  m_platform.console.Write("Freeing up resources...\n");
  // Cleanup is ReleaseRecords plus the console line; the endpoint fields are not touched by
  // either.
  ReleaseRecords();
}

void CProcessData::ReleaseRecords() {
  // Swapped out, so the containers' own storage goes too.
  CRecordMap<CStation>().swap(m_stations);
  std::vector<CSchedule>().swap(m_schedules);
  CRecordMap<CProgram>().swap(m_programs);
  m_texts.Clear();
  ReleaseFreeHeap();
}

const CProgram* CProcessData::ProgramOf(const CSchedule& schedule) const {
  const int32_t index = schedule.m_programIndex;
  // Any position outside m_programs, including the -1 of an unresolved airing, falls back to the
  // lookup by id, so an airing added after ResolvePrograms still finds its program.
  if (index >= 0 && static_cast<size_t>(index) < m_programs.size()) return &m_programs.at(index);
  return FindProgram(schedule.m_programId);
}

void CProcessData::ResolvePrograms() {
  // Airings of one program often follow one another: the last lookup is kept.
  std::string_view lastId;
  int32_t lastIndex = -1;
  bool any = false;
  for (CSchedule& schedule : m_schedules) {
    const std::string_view id = schedule.m_programId.view();
    // Compares the text's address and length rather than its characters: cheap, and a miss only
    // costs one more lookup, so the result is right either way. `any` forces a lookup for the
    // first airing even when its view matches the empty lastId.
    if (!any || id.data() != lastId.data() || id.size() != lastId.size()) {
      const size_t position = m_programs.Position(id);
      // npos becomes -1, the value ProgramOf treats as unresolved.
      lastIndex = position == CRecordMap<CProgram>::npos ? -1 : static_cast<int32_t>(position);
      lastId = id;
      any = true;
    }
    schedule.m_programIndex = lastIndex;
  }
}

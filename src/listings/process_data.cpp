#include "listings/process_data.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "platform/console.h"
#include "platform/debug_channel.h"
#include "platform/heap_release.h"

CProcessData::CProcessData(CPlatform& platform) : m_platform(platform) {
  XercesInit();
  m_serviceHost = kDefaultServiceHost;
  m_serviceVirtualHost = kDefaultServiceVirtualHost;
}

CProcessData::~CProcessData() { XercesClose(); }

int CProcessData::XercesInit() {
  try {
    xercesc::XMLPlatformUtils::Initialize();
  } catch (const xercesc::XMLException& e) {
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
  m_stations.clear();
  m_schedules.clear();
  m_schedules.shrink_to_fit();
  m_programs.clear();
}

void CProcessData::ReleaseRecords() {
  // Swapped out first, so the containers' own storage goes too.
  std::unordered_map<std::string, std::unique_ptr<CStation>>().swap(m_stations);
  std::vector<std::unique_ptr<CSchedule>>().swap(m_schedules);
  CRecordMap<CProgram>().swap(m_programs);
  ReleaseFreeHeap();
}

CStation* CProcessData::FindStation(const std::string& id) const {
  auto it = m_stations.find(id);
  return it == m_stations.end() ? nullptr : it->second.get();
}

CProgram* CProcessData::FindProgram(const std::string& id) const {
  auto it = m_programs.find(id);
  return it == m_programs.end() ? nullptr : it->second.get();
}

// The productionCrew section: the credit lists of each program, one per known role.

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/process_data.h"
#include "listings/section_values.h"
#include "listings/xml_record.h"

using section_values::TakeFirstChildValue;

namespace {

// The roles that have a credit list, compared exactly; members of any other role are
// left out.
struct CRoleRow {
  std::string_view m_role;
  CSharedText CProgram::*m_list;
};
constexpr CRoleRow kRoles[] = {
    {"Actor", &CProgram::m_actors},
    {"Director", &CProgram::m_directors},
    {"Executive Producer", &CProgram::m_executiveProducers},
    {"Producer", &CProgram::m_producers},
    {"Guest Star", &CProgram::m_guestStars},
    {"Writer", &CProgram::m_writers},
    {"Host", &CProgram::m_hosts},
};

// Adds one member to the credit list of its role: "given surname", or the surname
// alone when there is no given name, after ", " when the list has names already.
void AddMember(CXmlNode& member, std::string (&lists)[std::size(kRoles)]) {
  std::string role;
  std::string givenName;
  std::string surname;
  for (auto& child : member.m_children) {
    if (child->IsElement("role")) {
      TakeFirstChildValue(*child, &role);
    } else if (child->IsElement("givenname")) {
      TakeFirstChildValue(*child, &givenName);
    } else if (child->IsElement("surname")) {
      TakeFirstChildValue(*child, &surname);
    }
  }
  for (size_t i = 0; i < std::size(kRoles); ++i) {
    if (role != kRoles[i].m_role) continue;
    std::string& list = lists[i];
    if (!list.empty()) list += ", ";
    if (!givenName.empty()) {
      list += givenName;
      list += ' ';
    }
    list += surname;
    return;
  }
}

}  // namespace

int CProcessData::ParseProductionCrewDataXML(CXmlSection& section) {
  std::unique_ptr<CXmlNode> child;
  while (section.Next(&child)) {
    if (!child->IsElement("crew")) continue;
    std::string id;
    if (const std::string* value = child->Attribute("program")) id = *value;
    std::string lists[std::size(kRoles)];
    for (auto& member : child->m_children) {
      if (member->IsElement("member")) AddMember(*member, lists);
    }
    // Every list is assigned, so a later crew of the same program replaces them all.
    section_values::UpdateOrCreateProgram(*this, std::move(id), [&lists](CProgram& program) {
      for (size_t i = 0; i < std::size(kRoles); ++i) {
        program.*kRoles[i].m_list = CSharedText(lists[i]);
      }
    });
  }
  return 0;
}

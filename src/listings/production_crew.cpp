// The productionCrew section: the credit lists of each program, one per known role.

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/section_reader.h"
#include "listings/section_values.h"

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

// The children of a member that are read, in the order of CCrewReader::m_member.
constexpr std::string_view kMemberFields[] = {"role", "givenname", "surname"};
enum { kRole, kGivenName, kSurname };

class CCrewReader : public CSectionReader {
 public:
  explicit CCrewReader(CListingsParse& parse) : m_parse(parse) {}

 protected:
  int OnStart(int level, const CXmlElement& element) override {
    if (level == 1) {
      m_inCrew = element.Is("crew");
      m_inMember = false;
      m_id.clear();
      for (auto& list : m_lists) list.clear();
      if (m_inCrew) element.Attribute("program", &m_id);
    } else if (level == 2 && m_inCrew) {
      m_inMember = element.Is("member");
      for (auto& field : m_member) field.clear();
    } else if (level == 3 && m_inMember) {
      for (size_t i = 0; i < std::size(kMemberFields); ++i) {
        if (element.Is(kMemberFields[i])) return static_cast<int>(i);
      }
    }
    return kNoValue;
  }
  void OnValue(int field, std::string_view value) override { m_member[field] = value; }
  void OnEnd(int level) override {
    if (level == 2 && m_inMember) {
      m_inMember = false;
      AddMember();
    } else if (level == 1 && m_inCrew) {
      m_inCrew = false;
      // Every list is assigned, so a later crew of the same program replaces them
      // all. A list names the people of one program: stored as it is.
      CProgram& program = section_values::ProgramFor(m_parse.m_model, m_id);
      for (size_t i = 0; i < std::size(kRoles); ++i) {
        program.*kRoles[i].m_list = m_parse.m_model.m_texts.Store(m_lists[i]);
      }
    }
  }

 private:
  // Adds the member to the credit list of its role: "given surname", or the
  // surname alone when there is no given name, after ", " when the list has
  // names already.
  void AddMember() {
    for (size_t i = 0; i < std::size(kRoles); ++i) {
      if (m_member[kRole] != kRoles[i].m_role) continue;
      std::string& list = m_lists[i];
      if (!list.empty()) list += ", ";
      if (!m_member[kGivenName].empty()) {
        list += m_member[kGivenName];
        list += ' ';
      }
      list += m_member[kSurname];
      return;
    }
  }

  CListingsParse& m_parse;
  bool m_inCrew = false;
  bool m_inMember = false;
  std::string m_id;
  std::string m_member[std::size(kMemberFields)];
  std::string m_lists[std::size(kRoles)];
};

}  // namespace

std::unique_ptr<CSectionReader> ProductionCrewReader(CListingsParse& parse) {
  return std::make_unique<CCrewReader>(parse);
}

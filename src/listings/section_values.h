#pragma once
// Helpers the schedules, programs, crew and genres parsers share: reading values out
// of a record tree, the case rules of the translation tables, numbers read the way
// the C library's atoi reads them, and lookup-or-create of programs.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/process_data.h"
#include "listings/xml_record.h"

namespace section_values {

// True when a and b are equal once ASCII letters are folded to one case; every other
// byte (including UTF-8 sequences) must match exactly. Allocates nothing.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The decimal number at the start of text: optional white space (as isspace), an
// optional sign, then digits up to the first other character; 0 when there are no
// digits. A number beyond the int32 range gives the nearest limit.
int32_t ReadDecimal(std::string_view text);

// Moves the value of the node's first child node into *value and returns true; false
// (and *value unchanged) when the node has no child. A first child that is an element
// gives an empty value. The record is consumed: the child's value is left empty.
bool TakeFirstChildValue(CXmlNode& node, std::string* value);

// Finds the program of that id (exact, case-sensitive) and lets fill assign the
// section's fields on it; when there is none, a new program is filled first and then
// joins the model under the id. Either way the record's m_id becomes the id.
template <typename Fill>
void UpdateOrCreateProgram(CProcessData& data, std::string&& id, Fill&& fill) {
  // One lookup: the entry is made (empty) when the id is new.
  auto it = data.m_programs.try_emplace(std::move(id)).first;
  if (it->second) {
    fill(*it->second);
    it->second->m_id = it->first;
    return;
  }
  auto program = std::make_unique<CProgram>();
  fill(*program);
  program->m_id = it->first;
  it->second = std::move(program);
}

}  // namespace section_values

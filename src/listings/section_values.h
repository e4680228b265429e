#pragma once
// Helpers the section readers share: the case rules of the translation tables,
// numbers read the way the C library's atoi reads them, and lookup-or-create of
// programs.

#include <cstdint>
#include <string_view>

#include "listings/process_data.h"

namespace section_values {

// True when a and b are equal once ASCII letters are folded to one case; every other
// byte (including UTF-8 sequences) must match exactly. Allocates nothing.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The decimal number at the start of text: optional white space (as isspace), an
// optional sign, then digits up to the first other character; 0 when there are no
// digits. A number beyond the int32 range gives the nearest limit.
int32_t ReadDecimal(std::string_view text);

// The program of that id (exact, case-sensitive), made empty but for its m_id
// when there is none. Valid until the next program is made.
inline CProgram& ProgramFor(CProcessData& data, std::string_view id) {
  return *data.m_programs.Add(id).first;
}

}  // namespace section_values

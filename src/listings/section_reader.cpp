// The rule of "the value of the first child node" for every section reader.

#include "listings/section_reader.h"

void CSectionReader::Start(int level, const CXmlElement& element) {
  if (m_field != kNoValue && level == m_fieldLevel + 1) {
    // The first child is an element: its value is empty.
    const int field = m_field;
    m_field = kNoValue;
    OnValue(field, {});
  }
  m_field = OnStart(level, element);
  m_fieldLevel = level;
}

void CSectionReader::Leaf(int level, std::string_view value) {
  if (m_field == kNoValue || level != m_fieldLevel + 1) return;
  const int field = m_field;
  m_field = kNoValue;
  OnValue(field, value);
}

void CSectionReader::End(int level) {
  // An element without a child node gives no value.
  if (m_field != kNoValue && level == m_fieldLevel) m_field = kNoValue;
  OnEnd(level);
}

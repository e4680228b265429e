#pragma once
// Text of the XMLTV document: UTF-8 kept character for character, escaped for
// XML 1.0, with what XML 1.0 cannot hold left out.

#include <string>
#include <string_view>

// Appends the UTF-8 text as element content: '&', '<' and '>' as entity
// references, a carriage return as "&#13;" (a reader would otherwise turn it into
// a line feed), tab and line feed as they are, every other character copied as its
// UTF-8 bytes. Characters that XML 1.0 does not allow (the C0 controls other than
// tab, line feed and carriage return; U+FFFE and U+FFFF) and bytes that do not form
// a well-formed UTF-8 sequence are dropped.
void AppendXmltvText(std::string_view utf8, std::string* out);

// The same for an attribute value between double quotes: '"' as "&quot;", and tab,
// line feed and carriage return as character references, which a reader keeps
// where it would otherwise turn them into blanks.
void AppendXmltvAttribute(std::string_view utf8, std::string* out);

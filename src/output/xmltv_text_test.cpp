// Text of the XMLTV document: escapes, characters kept as UTF-8, characters XML
// 1.0 cannot hold left out.

#include "output/xmltv_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmltvText, ContentAndAttributeCases) {
  static const struct {
    const char* in;
    const char* content;
    const char* attribute;
  } kCases[] = {
      {"Tom & Jerry <1>", "Tom &amp; Jerry &lt;1&gt;", "Tom &amp; Jerry &lt;1&gt;"},
      {"say \"hi\" 'x'", "say \"hi\" 'x'", "say &quot;hi&quot; 'x'"},
      // Beyond Latin-1, stays UTF-8: e acute, a CJK ideograph, the euro sign, an emoji.
      {"Caf\xC3\xA9 \xE6\x97\xA5 \xE2\x82\xAC \xF0\x9F\x93\xBA",
       "Caf\xC3\xA9 \xE6\x97\xA5 \xE2\x82\xAC \xF0\x9F\x93\xBA",
       "Caf\xC3\xA9 \xE6\x97\xA5 \xE2\x82\xAC \xF0\x9F\x93\xBA"},
      {"a\tb\nc\rd", "a\tb\nc&#13;d", "a&#9;b&#10;c&#13;d"},
      // C0 controls, U+FFFE/U+FFFF and stray bytes are not characters of XML 1.0.
      {"x\x01y\x1Fz\x7F", "xyz\x7F", "xyz\x7F"},
      {"a\xEF\xBF\xBE"
       "b\xEF\xBF\xBF"
       "c\xEF\xBF\xBD",
       "abc\xEF\xBF\xBD", "abc\xEF\xBF\xBD"},
      {"\xC3(\xFF\x80 \xE2\x82", "( ", "( "},
      {"\xC0\xAF overlong, \xED\xA0\x80 surrogate", " overlong,  surrogate",
       " overlong,  surrogate"},
  };
  for (const auto& c : kCases) {
    std::string content = "<";
    AppendXmltvText(c.in, &content);
    EXPECT_EQ(content, std::string("<") + c.content) << c.in;
    std::string attribute;
    AppendXmltvAttribute(c.in, &attribute);
    EXPECT_EQ(attribute, c.attribute) << c.in;
  }
}

}  // namespace

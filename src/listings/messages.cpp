// The messages section: the listings service's messages, printed for the user.

#include <memory>
#include <string>
#include <string_view>

#include "listings/section_reader.h"
#include "platform/console.h"

namespace {

class CMessagesReader : public CSectionReader {
 public:
  // The heading is written as soon as the reader is made, so it is printed even when the section
  // holds no message at all.
  explicit CMessagesReader(CListingsParse& parse) : m_console(parse.m_model.m_platform.console) {
    m_console.Write("\nZap2it Message(s):\n");
  }
  void Finish() override { m_console.Write("\n"); }

 protected:
  int OnStart(int level, const CXmlElement& element) override {
    // Only a level-1 "message" element gets a field number (0); every other element, at any depth,
    // gets kNoValue.
    return level == 1 && element.Is("message") ? 0 : kNoValue;
  }
  void OnValue(int, std::string_view value) override {
    std::string text(value);
    // Each message ends with CR LF, while the heading and Finish's closing line use a bare "\n".
    text += "\r\n";
    m_console.Write(text);
  }
  void OnEnd(int) override {}

 private:
  CConsole& m_console;
};

}  // namespace

std::unique_ptr<CSectionReader> MessagesReader(CListingsParse& parse) {
  return std::make_unique<CMessagesReader>(parse);
}

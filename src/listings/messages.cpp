// The messages section: the listings service's messages, printed for the user.

#include <memory>
#include <string>

#include "listings/process_data.h"
#include "listings/section_values.h"
#include "listings/xml_record.h"
#include "platform/console.h"

int CProcessData::ParseMessagesDataXML(CXmlSection& section) {
  CConsole& console = m_platform.console;
  console.Write("\nZap2it Message(s):\n");
  std::unique_ptr<CXmlNode> child;
  while (section.Next(&child)) {
    if (!child->IsElement("message")) continue;
    std::string text;
    if (!section_values::TakeFirstChildValue(*child, &text)) continue;
    text += "\r\n";
    console.Write(text);
  }
  console.Write("\n");
  return 0;
}

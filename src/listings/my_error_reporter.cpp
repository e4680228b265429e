// The listings parse's error handler: reports and remembers each error as it occurs.

#include "listings/my_error_reporter.h"

#include <xercesc/sax/SAXParseException.hpp>

#include "listings/xml_text.h"
#include "platform/console.h"
#include "platform/debug_channel.h"

MyErrorReporter::MyErrorReporter(CConsole& console, CDebugChannel& debug)
    : m_console(console), m_debug(debug) {}

void MyErrorReporter::warning(const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException&) {}

void MyErrorReporter::error(const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException& exc) {
  Record("Error", exc);
}

void MyErrorReporter::fatalError(const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException& exc) {
  Record("Fatal Error", exc);
}

// Only the flag is cleared; m_lastMessage keeps the text of the last error recorded.
void MyErrorReporter::resetErrors() { m_sawErrors = false; }

void MyErrorReporter::Record(const char* kind,
                             const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException& exc) {
  // Each call overwrites m_lastMessage, so after several errors only the last one is left for the
  // closing report, while every one of them has been printed.
  m_sawErrors = true;
  m_lastMessage = kind;
  m_lastMessage += " at file \"";
  // The system id and message are Xerces' UTF-16 texts; they are converted to UTF-8 before being
  // appended.
  m_lastMessage += Utf8FromXml(exc.getSystemId());
  m_lastMessage += "\", line ";
  m_lastMessage += std::to_string(static_cast<long long>(exc.getLineNumber()));
  m_lastMessage += ", column ";
  m_lastMessage += std::to_string(static_cast<long long>(exc.getColumnNumber()));
  m_lastMessage += "\n   Message: ";
  m_lastMessage += Utf8FromXml(exc.getMessage());
  m_debug.Output(m_lastMessage);
  m_console.Write(m_lastMessage);
}

#pragma once
// The parser's error handler: every error and fatal error of the listings parse is
// reported as it occurs and remembered for the closing report.

#include <string>
#include <xercesc/sax/ErrorHandler.hpp>

class CConsole;
class CDebugChannel;

class MyErrorReporter : public XERCES_CPP_NAMESPACE_QUALIFIER ErrorHandler {
 public:
  // Reports go to debug first, then to console (both not owned).
  MyErrorReporter(CConsole& console, CDebugChannel& debug);

  // Ignored: a warning is neither printed nor counted.
  void warning(const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException& exc) override;
  // Sets m_sawErrors, forms m_lastMessage ("Error at file ..." or "Fatal Error at
  // file ...", without a line break at its end) and reports it.
  void error(const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException& exc) override;
  void fatalError(const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException& exc) override;
  // Clears m_sawErrors.
  void resetErrors() override;

  bool m_sawErrors = false;
  std::string m_lastMessage;

 private:
  void Record(const char* kind, const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException& exc);

  CConsole& m_console;
  CDebugChannel& m_debug;
};

/*
 * Prints the fatal reports for HRESULT and errno failures: one formatted line, an optional note, a
 * prompt, then a key wait without echo, returning the code to end the run with.
 */
#include "platform/fatal_report.h"

#include <cerrno>
#include <cstdint>

#include "platform/console.h"
#include "platform/messages.h"

namespace {

int Report(CConsole& console, const char* kind, int32_t code, const char* operation,
           const std::string& text, const std::string& note = "") {
  // The code shows as signed decimal and as 32-bit hex, e.g. -1 (0xFFFFFFFF); the system text
  // already ends in "\r\n".
  console.Printf("Error during %s %s = %d (0x%08X) %s\r\n", operation, kind, code,
                 static_cast<uint32_t>(code), text.c_str());
  if (!note.empty()) console.Printf("%s\r\n", note.c_str());
  console.Write("Press any key to exit");
  console.WaitKey(false);
  return code;
}

}  // namespace

int HandleHR(CConsole& console, long code, const char* operation, const std::string& note) {
  return Report(console, "HRESULT", static_cast<int32_t>(code), operation,
                SystemMessageText(code), note);
}

int Handleerrno(CConsole& console, const char* operation) {
  // errno is copied first, since the console calls that follow may change it.
  int error = errno;
  return Report(console, "errno", error, operation, ErrnoText(error));
}

#pragma once
// The console: where the program's text goes and where it waits for the user.

#include <string>
#include <string_view>

// Abstract so tests can record the output and script the keys. The real
// implementation writes to standard output and reads the terminal (console_posix.cpp).
class CConsole {
 public:
  virtual ~CConsole() = default;

  // Writes text unchanged to standard output.
  virtual void Write(std::string_view text) = 0;
  // Writes text unchanged to standard error.
  virtual void WriteError(std::string_view text) = 0;
  // Waits for one key and returns it (0..255). With echo the key is shown. When
  // there is no more input (end of file, no terminal) it returns -1 at once.
  virtual int WaitKey(bool echo) = 0;
  // Reads one line of input into *line, without its line end ("\n" or "\r\n"),
  // unechoed at a terminal. False at the end of input when nothing was read. Key
  // waits after it read on from the next byte.
  virtual bool ReadLine(std::string* line) {
    line->clear();
    return false;
  }
  // Shows text as the progress line: at a terminal, one line redrawn in place and
  // erased before the next output; elsewhere nothing, so that a log holds only
  // the run's own lines.
  virtual void ShowProgress(std::string_view text) {}

  // printf-style output through Write.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// The message box with an OK button: the text on a line of its own, then one key
// without echo.
void Alert(CConsole& console, std::string_view text);

// The process's console. Lives until the process ends.
CConsole& DefaultConsole();

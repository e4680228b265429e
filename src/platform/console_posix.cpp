/*
 * The console writes to stdout with line buffering, sends errors to stderr after flushing stdout
 * so the two keep their order, and reads input one byte at a time with read(2). Key and line reads
 * switch the terminal off echo, and off canonical mode for keys, and restore it afterwards. A
 * progress line is drawn in place only at a terminal, and every other output call erases it first.
 */
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"

namespace {

class PosixConsole : public CConsole {
 public:
  PosixConsole() : m_terminal(isatty(STDOUT_FILENO) == 1) {
    // Every line is out as soon as it ends, also in a pipe or a file: the log of a
    // run that is killed holds everything up to the kill.
    setvbuf(stdout, nullptr, _IOLBF, 0);
  }

  void Write(std::string_view text) override {
    EraseProgress();
    fwrite(text.data(), 1, text.size(), stdout);
  }

  void WriteError(std::string_view text) override {
    EraseProgress();
    // stdout is flushed first so text written before the error appears before it.
    fflush(stdout);
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
  }

  int WaitKey(bool echo) override {
    EraseProgress();
    fflush(stdout);
    // Without a terminal, or if its settings cannot be read, the key is just the next input byte.
    if (!isatty(STDIN_FILENO)) return ReadByte();
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return ReadByte();
    termios raw = saved;
    // Non-canonical input with VMIN 1 returns each key as soon as it is pressed, without waiting
    // for Enter.
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int key = ReadByte();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (echo && key >= 0) {
      char c = static_cast<char>(key);
      fwrite(&c, 1, 1, stdout);
      fflush(stdout);
    }
    return key;
  }

  bool ReadLine(std::string* line) override {
    EraseProgress();
    fflush(stdout);
    termios saved;
    // Echo is turned off only when stdin is a terminal whose settings could be read.
    bool quiet = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
      termios silent = saved;
      silent.c_lflag &= ~ECHO;
      tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    line->clear();
    int c;
    bool any = false;
    while ((c = ReadByte()) >= 0) {
      any = true;
      if (c == '\n') break;
      line->push_back(static_cast<char>(c));
    }
    if (quiet) {
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      // The newline the user typed was not echoed, so one is written to end the prompt's line.
      fwrite("\n", 1, 1, stdout);
    }
    // Only a CR right before the LF is stripped, so "\r\n" input ends up like "\n" input.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
  }

  void ShowProgress(std::string_view text) override {
    if (!m_terminal) return;
    fwrite("\r", 1, 1, stdout);
    fwrite(text.data(), 1, text.size(), stdout);
    // "\x1b[K" clears the rest of the line, so a shorter progress text leaves nothing of the
    // longer one before it.
    fwrite("\x1b[K", 1, 3, stdout);
    fflush(stdout);
    m_progressShown = true;
  }

 private:
  void EraseProgress() {
    if (!m_progressShown) return;
    m_progressShown = false;
    fwrite("\r\x1b[K", 1, 4, stdout);
  }

  bool m_terminal;
  bool m_progressShown = false;

  static int ReadByte() {
    unsigned char c;
    for (;;) {
      ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n == 1) return c;
      // A read interrupted by a signal is retried; end of file and other errors give -1.
      if (n < 0 && errno == EINTR) continue;
      return -1;
    }
  }
};

}  // namespace

CConsole& DefaultConsole() {
  static PosixConsole console;
  return console;
}

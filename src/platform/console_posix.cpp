#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"

namespace {

class PosixConsole : public CConsole {
 public:
  void Write(std::string_view text) override {
    fwrite(text.data(), 1, text.size(), stdout);
  }

  void WriteError(std::string_view text) override {
    fflush(stdout);
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
  }

  int WaitKey(bool echo) override {
    fflush(stdout);
    if (!isatty(STDIN_FILENO)) return ReadByte();
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return ReadByte();
    termios raw = saved;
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

 private:
  static int ReadByte() {
    unsigned char c;
    for (;;) {
      ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n == 1) return c;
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

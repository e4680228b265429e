/*
 * Tests the console layer: the POSIX console's key wait over a pipe and over a pseudo-terminal,
 * the alert that prints one line and waits for one key, and Printf with a 5000-character argument.
 * Standard input is swapped for the pipe or the terminal's slave end around each key test, so the
 * real console reads from it.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/fakes.h"

namespace {

// Puts fd in place of standard input for the life of the object.
class StdinSwap {
 public:
  // dup keeps the old standard input open on a spare descriptor for the destructor to put back;
  // after dup2 the caller may close fd, since descriptor 0 holds its own reference.
  explicit StdinSwap(int fd) : m_saved(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinSwap() {
    dup2(m_saved, STDIN_FILENO);
    close(m_saved);
  }

 private:
  int m_saved;
};

TEST(PosixConsole, ReadsOneByteOfAPipeAndReturnsAtOnceAtItsEnd) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_EQ(2, write(fds[1], "yn", 2));
  // Closing the write end lets a read past the two bytes see end of file, so the last two waits
  // return -1 instead of blocking.
  close(fds[1]);
  StdinSwap swap(fds[0]);
  close(fds[0]);
  CConsole& console = DefaultConsole();
  EXPECT_EQ('y', console.WaitKey(true));
  EXPECT_EQ('n', console.WaitKey(false));
  EXPECT_EQ(-1, console.WaitKey(false));
  EXPECT_EQ(-1, console.WaitKey(true));
}

TEST(PosixConsole, ReadsARawKeyFromATerminalWithAndWithoutEcho) {
  // Writing to the master acts as typing on the slave, which becomes standard input below.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before;
  ASSERT_EQ(0, tcgetattr(slave, &before));
  {
    StdinSwap swap(slave);
    CConsole& console = DefaultConsole();
    // No line end follows the key: a cooked terminal would keep waiting.
    ASSERT_EQ(1, write(master, "k", 1));
    EXPECT_EQ('k', console.WaitKey(false));
    ASSERT_EQ(1, write(master, "Y", 1));
    EXPECT_EQ('Y', console.WaitKey(true));
  }
  termios after;
  ASSERT_EQ(0, tcgetattr(slave, &after));
  // c_lflag holds the echo and canonical-mode flags, so equality shows WaitKey put the terminal
  // back as it found it.
  EXPECT_EQ(before.c_lflag, after.c_lflag) << "terminal mode restored";
  close(slave);
  close(master);
}

TEST(Alert, ShowsTheTextOnALineAndWaitsForOneKey) {
  CFakeConsole console;
  console.m_keys = "x";
  Alert(console, "Error downloading Zap2it DataDirect Data");
  EXPECT_EQ("Error downloading Zap2it DataDirect Data\n", console.m_out);
  EXPECT_EQ(1, console.m_silentWaits);
}

TEST(ConsolePrintf, FormatsLongTextWhole) {
  CFakeConsole console;
  std::string big(5000, 'a');
  console.Printf("<%s|%d>", big.c_str(), 42);
  EXPECT_EQ("<" + big + "|42>", console.m_out);
}

}  // namespace

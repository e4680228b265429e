/*
 * Checks exit statuses, the errno-to-cause mapping and the message table, including the empty text
 * for an unknown code.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/win32_codes.h"

namespace {

// 256 and 512 have a zero low byte and become 255, 257 keeps its low byte 1, and -1 reads as 255
// through its two's-complement byte.
TEST(ExitStatusFromCode, KeepsLowBitsButNeverTurnsAFailureIntoSuccess) {
  static const struct {
    long code;
    int want;
  } kCases[] = {
      {0, 0},       {1, 1},     {2, 2},   {3, 3},   {255, 255}, {256, 255}, {512, 255},
      {257, 1},     {-1, 255},  {CO_E_CLASSSTRING, 0xF3},       {REGDB_E_CLASSNOTREG, 0x54},
      {static_cast<long>(static_cast<int32_t>(0x80040100)), 255},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, ExitStatusFromCode(c.code)) << c.code;
}

TEST(FileErrorCause, MapsErrnoOntoTheFileErrorCauses) {
  static const struct {
    int error;
    int want;
  } kCases[] = {
      {0, 0},      {ENOENT, 3}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EROFS, 5},
      {EMFILE, 4}, {ENFILE, 4}, {ENOSPC, 13}, {EDQUOT, 13}, {EIO, 1},  {EISDIR, 1},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, FileErrorCause(c.error)) << c.error;
}

TEST(SystemMessageText, EndsInALineBreakOrIsEmpty) {
  EXPECT_EQ("The system cannot find the file specified.\r\n", SystemMessageText(2));
  EXPECT_EQ("Invalid class string\r\n", SystemMessageText(CO_E_CLASSSTRING));
  // 12345 has no table entry, so the text is empty.
  EXPECT_EQ("", SystemMessageText(12345));
}

}  // namespace

// The launcher's command line: help and version on standard output, wrong
// arguments on standard error with status 2, and nothing served in either case.

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "platform/version.h"

namespace {

TEST(SintrelLauncher, AnswersHelpAndVersionAndRefusesWrongArguments) {
  const std::string launcher = BuildDir() + "/Sintrel";
  static const struct {
    std::vector<std::string> args;
    int status;
    const char* out;  // start of standard output
    const char* err;  // start of standard error
  } kCases[] = {
      {{"--help"}, 0, "Usage: Sintrel [--ini PATH]", ""},
      {{"--version"}, 0, "Sintrel " SKYVARN_VERSION "\n", ""},
      {{"--no-open", "--version"}, 0, "Sintrel " SKYVARN_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "Sintrel: unknown or incomplete argument '--bogus'\nUsage: Sintrel"},
      {{"--ini"}, 2, "", "Sintrel: unknown or incomplete argument '--ini'\nUsage: Sintrel"},
      {{"a.hta", "b.hta"}, 2, "", "Sintrel: unknown or incomplete argument 'b.hta'\n"},
      {{"--idle-seconds", "0"}, 2, "", "Sintrel: --idle-seconds needs a whole number above 0\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {launcher};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CProcessResult r = RunProcess(launcher, args, {{"DISPLAY", ""}}, "", 20);
    const std::string name = c.args.back();
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << name << ": " << r.out;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << name << ": " << r.err;
    if (*c.out == '\0') {
      EXPECT_EQ(r.out, "") << name;
    }
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "") << name;
    }
  }
}

}  // namespace

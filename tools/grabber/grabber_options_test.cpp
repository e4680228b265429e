// The grabber's command line: each option's forms, its defaults, and what is refused.

#include "grabber_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts the program name in argv[0], since ParseGrabberOptions scans from argv[1]. args is taken by
// value, so the caller's list is untouched.
bool Parse(std::vector<const char*> args, CGrabberOptions* options, std::string* error) {
  args.insert(args.begin(), "tv_grab_na_skyvarn");
  return ParseGrabberOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(GrabberOptions, DefaultsAndEveryForm) {
  CGrabberOptions options;
  std::string error;
  // No arguments at all is a grab with every default and the HOME-based configuration path.
  ASSERT_TRUE(Parse({}, &options, &error)) << error;
  EXPECT_EQ(options.m_action, CGrabberOptions::Action::kGrab);
  EXPECT_EQ(options.m_days, 14);
  EXPECT_EQ(options.m_offset, 0);
  EXPECT_FALSE(options.m_quiet);
  EXPECT_EQ(options.m_output, "");
  EXPECT_EQ(options.m_configFile, DefaultConfigFile());

  // Mixes the "--name value" and "--name=value" forms. --debug is accepted but changes nothing
  // checked here.
  ASSERT_TRUE(Parse({"--days", "3", "--offset=2", "--output", "out.xml", "--quiet",
                     "--config-file=my.conf", "--debug"},
                    &options, &error))
      << error;
  EXPECT_EQ(options.m_days, 3);
  EXPECT_EQ(options.m_offset, 2);
  EXPECT_EQ(options.m_output, "out.xml");
  EXPECT_TRUE(options.m_quiet);
  EXPECT_EQ(options.m_configFile, "my.conf");

  static const struct {
    const char* option;
    CGrabberOptions::Action action;
  } kActions[] = {
      {"--help", CGrabberOptions::Action::kHelp},
      {"--version", CGrabberOptions::Action::kVersion},
      {"--description", CGrabberOptions::Action::kDescription},
      {"--capabilities", CGrabberOptions::Action::kCapabilities},
      {"--configure", CGrabberOptions::Action::kConfigure},
  };
  // options is reused across iterations, but each successful parse replaces it whole, so only the
  // action under test differs.
  for (const auto& c : kActions) {
    ASSERT_TRUE(Parse({c.option}, &options, &error)) << c.option;
    EXPECT_EQ(options.m_action, c.action) << c.option;
  }
}

// Each refused line must give exactly the quoted text, since main prints it after the program's
// name.
TEST(GrabberOptions, RefusedCommandLines) {
  static const struct {
    std::vector<const char*> args;
    const char* error;
  } kCases[] = {
      {{"--days", "0"}, "--days takes a whole number of days from 1"},
      {{"--days", "3x"}, "--days takes a whole number of days from 1"},
      {{"--days=99999999999"}, "--days takes a whole number of days from 1"},
      {{"--offset", "-1"}, "--offset takes a whole number of days from 0"},
      {{"--output"}, "--output needs a value"},
      {{"--list-channels"}, "unknown option --list-channels"},
      {{"extra"}, "unexpected argument extra"},
  };
  for (const auto& c : kCases) {
    CGrabberOptions options;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &options, &error)) << c.args[0];
    EXPECT_EQ(error, c.error) << c.args[0];
  }
}

// HOME is set for the one call and then restored, or unset again, so later tests see the
// environment they started with.
TEST(GrabberOptions, DefaultConfigFileIsUnderHome) {
  const char* home = getenv("HOME");
  const std::string saved = home ? home : "";
  setenv("HOME", "/home/viewer", 1);
  EXPECT_EQ(DefaultConfigFile(), "/home/viewer/.xmltv/tv_grab_na_skyvarn.conf");
  if (home) {
    setenv("HOME", saved.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace

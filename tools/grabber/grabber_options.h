#pragma once
// The command line of tv_grab_na_skyvarn, XMLTV's grabber conventions: the
// informational options, --configure, and a grab of --days days from --offset.

#include <string>

struct CGrabberOptions {
  enum class Action { kGrab, kHelp, kVersion, kDescription, kCapabilities, kConfigure };
  Action m_action = Action::kGrab;
  std::string m_configFile;  // DefaultConfigFile() unless --config-file names one
  std::string m_output;      // empty: standard output
  int m_days = 14;           // days of listings, today + m_offset first
  int m_offset = 0;          // days from today to the first day
  bool m_quiet = false;      // progress is not shown (a failure still is)
};

// Reads argv[1..argc-1]: "--name value" and "--name=value" alike. True with
// *options filled; false with *error saying what is wrong (an unknown option, a
// missing or malformed value, --days below 1, --offset below 0).
bool ParseGrabberOptions(int argc, const char* const* argv, CGrabberOptions* options,
                         std::string* error);

// The configuration file when --config-file is not given:
// "$HOME/.xmltv/tv_grab_na_skyvarn.conf" ("./.xmltv/..." without HOME).
std::string DefaultConfigFile();

// The texts of --help, --description and --capabilities, each ending in "\n".
const char* GrabberUsage();
const char* GrabberDescription();
const char* GrabberCapabilities();

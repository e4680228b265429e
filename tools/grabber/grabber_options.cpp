// The command line of tv_grab_na_skyvarn.

#include "grabber_options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// A whole decimal number from minimum up.
bool ReadNumber(const char* text, int minimum, int* value) {
  // errno is cleared first because strtol sets it only on failure. "3x" leaves end at 'x', and an
  // empty text leaves end at text. "99999999999" passes strtol where long is 64 bits but exceeds
  // INT_MAX. All three are refused.
  errno = 0;
  char* end = nullptr;
  const long number = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || number < minimum || number > INT_MAX) {
    return false;
  }
  *value = static_cast<int>(number);
  return true;
}

// The codes start at 1000, clear of every character value getopt_long can return, including '?'
// for an error.
enum OptionCode {
  kHelp = 1000,
  kVersion,
  kDescription,
  kCapabilities,
  kConfigure,
  kConfigFile,
  kOutput,
  kDays,
  kOffset,
  kQuiet,
  kDebug,
};

// The table ends with the null entry getopt_long needs to find its end. getopt_long also takes an
// unambiguous prefix, so "--da 3" counts as --days.
constexpr option kOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"description", no_argument, nullptr, kDescription},
    {"capabilities", no_argument, nullptr, kCapabilities},
    {"configure", no_argument, nullptr, kConfigure},
    {"config-file", required_argument, nullptr, kConfigFile},
    {"output", required_argument, nullptr, kOutput},
    {"days", required_argument, nullptr, kDays},
    {"offset", required_argument, nullptr, kOffset},
    {"quiet", no_argument, nullptr, kQuiet},
    {"debug", no_argument, nullptr, kDebug},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

bool ParseGrabberOptions(int argc, const char* const* argv, CGrabberOptions* options,
                         std::string* error) {
  // getopt_long may permute its vector: it works on a copy.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  CGrabberOptions parsed;
  optind = 0;  // a fresh scan, also on a second call
  // opterr 0 keeps getopt_long from printing. Errors come back as '?' and the default case turns
  // them into *error.
  opterr = 0;
  for (;;) {
    int index = 0;
    const int code = getopt_long(argc, args.data(), "", kOptions, &index);
    if (code == -1) break;
    switch (code) {
      // Only the last informational option given counts, since each case just overwrites m_action.
      case kHelp:
        parsed.m_action = CGrabberOptions::Action::kHelp;
        break;
      case kVersion:
        parsed.m_action = CGrabberOptions::Action::kVersion;
        break;
      case kDescription:
        parsed.m_action = CGrabberOptions::Action::kDescription;
        break;
      case kCapabilities:
        parsed.m_action = CGrabberOptions::Action::kCapabilities;
        break;
      case kConfigure:
        parsed.m_action = CGrabberOptions::Action::kConfigure;
        break;
      case kConfigFile:
        parsed.m_configFile = optarg;
        break;
      case kOutput:
        parsed.m_output = optarg;
        break;
      case kDays:
        // Values parse into parsed, not *options, so a refused command line leaves *options as it
        // was.
        if (!ReadNumber(optarg, 1, &parsed.m_days)) {
          *error = "--days takes a whole number of days from 1";
          return false;
        }
        break;
      case kOffset:
        if (!ReadNumber(optarg, 0, &parsed.m_offset)) {
          *error = "--offset takes a whole number of days from 0";
          return false;
        }
        break;
      case kQuiet:
        parsed.m_quiet = true;
        break;
      case kDebug:
        break;  // the progress is all there is to show
      default: {
        // For example, "--output" alone moves optind to 2, so given is argv[1]. optopt is kOutput,
        // so the error reads "--output needs a value".
        const char* given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        // A known option without its value sets optopt to its code; an unknown one to 0.
        *error = optopt != 0 ? std::string(given) + " needs a value"
                             : "unknown option " + std::string(given);
        return false;
      }
    }
  }
  // getopt_long moves operands after the options, so optind short of argc means an operand was
  // given. The grabber takes none.
  if (optind < argc) {
    *error = "unexpected argument " + std::string(argv[optind]);
    return false;
  }
  // The default path is filled in only after a successful parse, from HOME as it is at that
  // moment.
  if (parsed.m_configFile.empty()) parsed.m_configFile = DefaultConfigFile();
  *options = parsed;
  return true;
}

std::string DefaultConfigFile() {
  const char* home = getenv("HOME");
  // An unset or empty HOME falls back to ".", giving a path relative to the working directory.
  return std::string(home && *home ? home : ".") + "/.xmltv/tv_grab_na_skyvarn.conf";
}

// main prints this as is for --help. The defaults it names (14 days, offset 0, the configuration
// path) are those of CGrabberOptions and DefaultConfigFile.
const char* GrabberUsage() {
  return "Usage:\n"
         "  tv_grab_na_skyvarn --help | --version | --description | --capabilities\n"
         "  tv_grab_na_skyvarn --configure [--config-file FILE]\n"
         "  tv_grab_na_skyvarn [--config-file FILE] [--days N] [--offset N]\n"
         "                     [--output FILE] [--quiet] [--debug]\n"
         "\n"
         "Downloads TV listings from a DataDirect listings service and writes them as\n"
         "an XMLTV document (UTF-8) to standard output or to FILE: every station of the\n"
         "account's lineups and every airing of N days (default 14) from N days after\n"
         "today (default 0).\n"
         "\n"
         "--configure asks for the user name, the password and the listings service\n"
         "(host, host:port or an http URL) and writes them to the configuration file\n"
         "(default ~/.xmltv/tv_grab_na_skyvarn.conf). Its [Channels] section maps\n"
         "channels as Skyvarn.ini's does.\n"
         "\n"
         "A failed grab writes nothing and ends with a non-zero status.\n";
}

const char* GrabberDescription() { return "North America (DataDirect listings service)\n"; }

const char* GrabberCapabilities() { return "baseline\nmanualconfig\n"; }

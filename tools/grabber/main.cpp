// tv_grab_na_skyvarn: the listings of a DataDirect listings service as an XMLTV
// document, behind XMLTV's grabber conventions (see GrabberUsage).

#include <cstdio>
#include <string>

#include "configure.h"
#include "grab.h"
#include "grabber_options.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  CGrabberOptions options;
  std::string error;
  // A bad command line ends with status 2, apart from a failed grab's status 1.
  if (!ParseGrabberOptions(argc, argv, &options, &error)) {
    fprintf(stderr, "tv_grab_na_skyvarn: %s (see --help)\n", error.c_str());
    return 2;
  }
  // Informational actions print to standard output and return 0 without reading the configuration.
  // --configure uses stdin and stderr.
  switch (options.m_action) {
    case CGrabberOptions::Action::kHelp:
      fputs(GrabberUsage(), stdout);
      return 0;
    case CGrabberOptions::Action::kVersion:
      fputs("tv_grab_na_skyvarn " SKYVARN_VERSION "\n", stdout);
      return 0;
    case CGrabberOptions::Action::kDescription:
      fputs(GrabberDescription(), stdout);
      return 0;
    case CGrabberOptions::Action::kCapabilities:
      fputs(GrabberCapabilities(), stdout);
      return 0;
    case CGrabberOptions::Action::kConfigure:
      return RunConfigure(options.m_configFile, stdin, stderr);
    case CGrabberOptions::Action::kGrab:
      break;
  }
  // Anything else is a grab, its document on standard output unless --output names a file.
  return RunGrab(options, stdout, stderr);
}

// Skyvarn: feeds 14 days of TV listings from a DataDirect listings service into
// the guide databases of the corvana TV software.

#include <memory>

#include "app/run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/debug_channel.h"
#include "platform/dispatch.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/termination.h"

int main(int argc, char** argv) {
  InstallTerminationHandlers();
  std::unique_ptr<CRegistryStore> registry(NewFileRegistry(RegistryFilePath()));
  std::unique_ptr<CComRuntime> com(NewRegistryComRuntime(*registry));
  CPlatform platform{DefaultConsole(),      *registry,           DefaultProfileReader(),
                     *com,                  DefaultDebugChannel(), DefaultClock()};
  int code = RunSkyvarn(argc, argv, platform);
  fflush(stdout);
  return ExitStatusFromCode(code);
}

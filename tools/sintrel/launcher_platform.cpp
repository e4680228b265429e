// The launcher's seams for the program's listings code.

#include "launcher_platform.h"

CLauncherPlatform::CLauncherPlatform()
    : m_com(NewRegistryComRuntime(m_registry)),
      m_platform{m_console, m_registry, m_profile, *m_com, m_debug, DefaultClock()} {}

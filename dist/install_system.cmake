# Runs at install time (cmake --install, and cpack for the package): the files
# whose places or contents depend on the prefix the installation goes to. The
# prefix /usr keeps its configuration in /etc/skyvarn, any other prefix P in
# P/etc/skyvarn. dist/CMakeLists.txt sets SKYVARN_DIST (this folder),
# SKYVARN_BINDIR and SKYVARN_PRIVATEDIR (relative to the prefix).

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(SKYVARN_ETC "/etc/skyvarn")
else()
  set(SKYVARN_ETC "${prefix}/etc/skyvarn")
endif()
set(SKYVARN_PRIVATE "${prefix}/${SKYVARN_PRIVATEDIR}")
set(bin "${prefix}/${SKYVARN_BINDIR}")
set(units "${prefix}/lib/systemd/system")
set(staged "$ENV{DESTDIR}")

# Made in place from their templates; recorded like every installed file.
function(skyvarn_configure template destination)
  message(STATUS "Installing: ${staged}${destination}")
  configure_file("${SKYVARN_DIST}/${template}" "${staged}${destination}" @ONLY ${ARGN})
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${staged}${destination}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

function(skyvarn_link target link)
  message(STATUS "Installing: ${staged}${link} -> ${target}")
  get_filename_component(folder "${staged}${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(CREATE_LINK "${target}" "${staged}${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${staged}${link}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

skyvarn_configure(skyvarn.service.in "${units}/skyvarn.service")
skyvarn_configure(skyvarn.timer "${units}/skyvarn.timer" COPYONLY)
skyvarn_configure(skyvarn.sysusers "${prefix}/lib/sysusers.d/skyvarn.conf" COPYONLY)
skyvarn_configure(Skyvarn.in "${bin}/Skyvarn" FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The example configuration, never over one that is already there.
foreach(name Skyvarn.ini skyvarn.conf)
  if(EXISTS "${staged}${SKYVARN_ETC}/${name}")
    message(STATUS "Keeping: ${staged}${SKYVARN_ETC}/${name}")
  else()
    skyvarn_configure(${name} "${SKYVARN_ETC}/${name}" COPYONLY)
  endif()
endforeach()

# Skyvarn and Sintrel read and write Skyvarn.ini beside the program.
skyvarn_link("${SKYVARN_ETC}/Skyvarn.ini" "${SKYVARN_PRIVATE}/Skyvarn.ini")
# Sintrel and corvana-epg find their files beside their real path, so links do.
skyvarn_link("${SKYVARN_PRIVATE}/Sintrel" "${bin}/Sintrel")
skyvarn_link("${SKYVARN_PRIVATE}/corvana-epg" "${bin}/corvana-epg")

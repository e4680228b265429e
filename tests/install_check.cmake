# The checks of the install tests (tests/install.cmake), run as
#   cmake -DCHECK=prefix|package -DBUILD_DIR=... -DWORK_DIR=... -P install_check.cmake
# prefix:  cmake --install into a temporary prefix; the files, links and units are
#          there, the installed programs find each other and the configuration,
#          a second install keeps the edited configuration, and the units pass
#          systemd-analyze verify (where it exists).
# package: cpack -G DEB; dpkg-deb lists the files, the conffiles and the
#          dependencies, and the unpacked files name /usr and /etc.
# Included with the other parts of tests/ at configure time, it does nothing.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command; fails the test unless it ends with status 0. OUT gets stdout.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE stdout
                  ERROR_VARIABLE stderr)
  if(NOT status EQUAL 0)
    string(JOIN " " line ${ARGN})
    fail("${line}\nended with ${status}\n${stdout}\n${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

function(expect_contains text wanted what)
  string(FIND "${text}" "${wanted}" at)
  if(at EQUAL -1)
    fail("${what} lacks \"${wanted}\":\n${text}")
  endif()
endfunction()

function(expect_link link target)
  if(NOT IS_SYMLINK "${link}")
    fail("${link} is not a link")
  endif()
  file(READ_SYMLINK "${link}" got)
  if(NOT got STREQUAL target)
    fail("${link} points to ${got}, not ${target}")
  endif()
endfunction()

function(expect_executable path)
  execute_process(COMMAND test -f "${path}" -a -x "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("${path} is not an executable file")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(STRINGS "${BUILD_DIR}/generated/platform/version.h" version_line REGEX "SKYVARN_VERSION")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" version "${version_line}")

if(CHECK STREQUAL "prefix")
  set(p "${WORK_DIR}/prefix")
  set(private "${p}/libexec/skyvarn")
  run(ignored "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${p}")

  foreach(program Skyvarn Sintrel corvana-epg)
    expect_executable("${private}/${program}")
  endforeach()
  foreach(file "${private}/Sintrel.hta" "${private}/libcorvana-importer.so"
          "${p}/lib/systemd/system/skyvarn.service" "${p}/lib/systemd/system/skyvarn.timer"
          "${p}/lib/sysusers.d/skyvarn.conf" "${p}/etc/skyvarn/skyvarn.conf")
    if(NOT EXISTS "${file}" OR IS_SYMLINK "${file}")
      fail("missing: ${file}")
    endif()
  endforeach()
  expect_executable("${p}/bin/Skyvarn")
  expect_executable("${p}/bin/skyvarn-sim")
  expect_link("${private}/Skyvarn.ini" "${p}/etc/skyvarn/Skyvarn.ini")
  expect_link("${p}/bin/Sintrel" "${private}/Sintrel")
  expect_link("${p}/bin/corvana-epg" "${private}/corvana-epg")
  if(EXISTS "${BUILD_DIR}/tv_grab_na_skyvarn")
    expect_executable("${p}/bin/tv_grab_na_skyvarn")
  endif()

  run(sim_version "${p}/bin/skyvarn-sim" --version)
  if(NOT sim_version STREQUAL "skyvarn-sim ${version}\n")
    fail("installed skyvarn-sim --version said: ${sim_version}")
  endif()

  # The unit files name this prefix's program and configuration, and pass
  # systemd-analyze verify without a complaint.
  file(READ "${p}/lib/systemd/system/skyvarn.service" service)
  expect_contains("${service}" "\nExecStart=/bin/sh -c " "skyvarn.service")
  expect_contains("${service}" " ${private}/Skyvarn\n" "skyvarn.service")
  expect_contains("${service}" "\nEnvironmentFile=${p}/etc/skyvarn/skyvarn.conf\n" "skyvarn.service")
  expect_contains("${service}" "\nLoadCredential=password:${p}/etc/skyvarn/password\n"
                  "skyvarn.service")
  if(service MATCHES "@[A-Z_]+@")
    fail("skyvarn.service keeps a placeholder:\n${service}")
  endif()
  find_program(analyze systemd-analyze)
  if(analyze)
    execute_process(COMMAND "${analyze}" verify --man=no
                            "${p}/lib/systemd/system/skyvarn.service"
                            "${p}/lib/systemd/system/skyvarn.timer"
                    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
    # verify ignores a setting it cannot parse with status 0, but says so.
    if(NOT status EQUAL 0 OR NOT said STREQUAL "")
      fail("systemd-analyze verify (${status}):\n${said}")
    endif()
  else()
    message(STATUS "systemd-analyze is not installed: the units were not verified")
  endif()

  # The service's command line, as systemd hands it to /bin/sh ("$$" is "$"),
  # with a stand-in for Skyvarn: the login, "-", each database directory, and the
  # credential on standard input.
  string(REGEX MATCH "\nExecStart=([^\n]*)" ignored "${service}")
  string(REPLACE "$$" "$" service_command "${CMAKE_MATCH_1}")
  string(REPLACE " ${private}/Skyvarn" " ${WORK_DIR}/stand-in" command "${service_command}")
  file(WRITE "${WORK_DIR}/stand-in"
       "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\nexec cat\n")
  file(CHMOD "${WORK_DIR}/stand-in" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(WRITE "${WORK_DIR}/credentials/password" "se cret$1\n")
  run(started env "SKYVARN_LOGIN=the login" "SKYVARN_DBPATHS=/srv/a  /srv/b"
      "CREDENTIALS_DIRECTORY=${WORK_DIR}/credentials" sh -c "${command}")
  if(NOT started STREQUAL "[the login]\n[-]\n[/srv/a]\n[/srv/b]\nse cret$1\n")
    fail("the service's command line (${command}) started:\n${started}")
  endif()

  # The wrapper starts the private Skyvarn by its full path: its usage names the
  # INI file there, and answering n ends it with the usage's status.
  file(WRITE "${WORK_DIR}/n" "n\n")
  execute_process(COMMAND "${p}/bin/Skyvarn" INPUT_FILE "${WORK_DIR}/n"
                  RESULT_VARIABLE status OUTPUT_VARIABLE usage ERROR_VARIABLE usage)
  if(NOT status EQUAL 1)
    fail("bin/Skyvarn without arguments ended with ${status}:\n${usage}")
  endif()
  expect_contains("${usage}" "\n${private}/Skyvarn.ini" "the usage of bin/Skyvarn")

  # A whole run of the installed programs: corvana-epg (through its link)
  # registers the installed importer; Skyvarn, started by the service's command
  # line, finds no service, imports the listings left by an earlier run with the
  # mapping of the installed INI file, and ends with 75 (not renewed).
  set(db "${WORK_DIR}/db")
  set(registry "${WORK_DIR}/registry.reg")
  file(MAKE_DIRECTORY "${db}")
  run(ignored "${p}/bin/corvana-epg" create "${db}")
  run(ignored "${p}/bin/corvana-epg" register --registry "${registry}" --database "${db}"
      --install-dir "${p}")
  file(READ "${registry}" registered)
  expect_contains("${registered}" "@=\"${private}/libcorvana-importer.so\"" "${registry}")
  string(TIMESTAMP today "%Y-%m-%d")
  run(ignored "${p}/bin/skyvarn-sim" generate --stations 6 --start "${today}" --days 2
      --out "${db}/SkyvarnEPGData.xml")
  file(READ "${db}/SkyvarnEPGData.xml" reply)
  if(NOT reply MATCHES "<station id='10000'><callSign>([^<]*)</callSign>[^\n]*<fccChannelNumber>([0-9]+)<")
    fail("station 10000 of the generated reply has no FCC channel")
  endif()
  set(call_sign "${CMAKE_MATCH_1}")
  set(fcc "${CMAKE_MATCH_2}")
  file(WRITE "${p}/etc/skyvarn/Skyvarn.ini"
       "; edited\n[Options]\nDownloadZip=false\nServiceHost=127.0.0.1:1\n[Channels]\n${fcc}|${call_sign}=52,1\n")
  execute_process(COMMAND env "CORVANA_REGISTRY=${registry}" "SKYVARN_LOGIN=login"
                          "SKYVARN_DBPATHS=${db}" "CREDENTIALS_DIRECTORY=${WORK_DIR}/credentials"
                          sh -c "${service_command}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  expect_contains("${said}" "Parse Complete." "the installed Skyvarn's run (${status})")
  if(NOT status EQUAL 75)
    fail("the installed Skyvarn ended with ${status}, not 75:\n${said}")
  endif()
  run(channels "${p}/bin/corvana-epg" channels "${db}")
  # Provider 2 (digital), station 10000, its call sign, RF 52, reference channel
  # its FCC channel, sub-channel 1.
  if(NOT channels MATCHES "\n2 +10000 +${call_sign} +52 +${fcc} +1 +Digital ")
    fail("station 10000 is not digital channel 52.1 in the guide:\n${channels}\n${said}")
  endif()

  # A second install keeps the edited configuration and its link.
  run(ignored "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${p}")
  file(READ "${private}/Skyvarn.ini" kept)
  expect_contains("${kept}" "; edited\n" "Skyvarn.ini after a second install")
  return()
endif()

if(CHECK STREQUAL "package")
  get_filename_component(cmake_bin "${CMAKE_COMMAND}" DIRECTORY)
  find_program(cpack cpack HINTS "${cmake_bin}")
  find_program(dpkg_deb dpkg-deb)
  find_program(shlibdeps dpkg-shlibdeps)
  if(NOT cpack OR NOT dpkg_deb OR NOT shlibdeps)
    message("SKIPPED: the package needs cpack, dpkg-deb and dpkg-shlibdeps (dpkg-dev)")
    return()
  endif()
  execute_process(COMMAND "${cpack}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake"
                          -B "${WORK_DIR}/out"
                  WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE said
                  ERROR_VARIABLE said)
  file(GLOB debs "${WORK_DIR}/out/skyvarn_${version}_*.deb")
  list(LENGTH debs count)
  if(NOT status EQUAL 0 OR NOT count EQUAL 1)
    fail("cpack -G DEB (${status}) made ${count} packages skyvarn_${version}_*.deb:\n${said}")
  endif()

  run(info "${dpkg_deb}" -I "${debs}")
  expect_contains("${info}" "\n Package: skyvarn\n" "the control file")
  expect_contains("${info}" "\n Version: ${version}\n" "the control file")
  string(REGEX MATCH "\n Depends: [^\n]*" depends "${info}")
  foreach(library libc6 libstdc\\+\\+6 libcurl3-gnutls libxerces-c3 libzip4 libsqlite3-0 libssl3)
    if(NOT depends MATCHES "[ ,]${library}")
      fail("Depends lacks ${library}:${depends}")
    endif()
  endforeach()
  run(conffiles "${dpkg_deb}" -I "${debs}" conffiles)
  if(NOT conffiles STREQUAL "/etc/skyvarn/Skyvarn.ini\n/etc/skyvarn/skyvarn.conf\n")
    fail("conffiles:\n${conffiles}")
  endif()
  run(postinst "${dpkg_deb}" -I "${debs}" postinst)
  expect_contains("${postinst}" "systemd-sysusers skyvarn.conf" "postinst")

  run(listing "${dpkg_deb}" -c "${debs}")
  foreach(entry
      "./usr/libexec/skyvarn/Skyvarn" "./usr/libexec/skyvarn/Sintrel"
      "./usr/libexec/skyvarn/Sintrel.hta" "./usr/libexec/skyvarn/corvana-epg"
      "./usr/libexec/skyvarn/libcorvana-importer.so"
      "./usr/libexec/skyvarn/Skyvarn.ini -> /etc/skyvarn/Skyvarn.ini"
      "./usr/bin/Skyvarn" "./usr/bin/Sintrel -> /usr/libexec/skyvarn/Sintrel"
      "./usr/bin/corvana-epg -> /usr/libexec/skyvarn/corvana-epg" "./usr/bin/skyvarn-sim"
      "./etc/skyvarn/Skyvarn.ini" "./etc/skyvarn/skyvarn.conf"
      "./usr/lib/systemd/system/skyvarn.service" "./usr/lib/systemd/system/skyvarn.timer"
      "./usr/lib/sysusers.d/skyvarn.conf")
    string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${entry}")
    if(NOT listing MATCHES " ${pattern}\n")
      fail("the package lacks ${entry}:\n${listing}")
    endif()
  endforeach()
  if(listing MATCHES "/usr/local|${BUILD_DIR}")
    fail("the package holds paths of the build:\n${listing}")
  endif()

  # The unpacked files name the package's places.
  run(ignored "${dpkg_deb}" -x "${debs}" "${WORK_DIR}/root")
  file(READ "${WORK_DIR}/root/usr/lib/systemd/system/skyvarn.service" service)
  expect_contains("${service}" " /usr/libexec/skyvarn/Skyvarn\n" "the packaged skyvarn.service")
  expect_contains("${service}" "\nEnvironmentFile=/etc/skyvarn/skyvarn.conf\n"
                  "the packaged skyvarn.service")
  file(READ "${WORK_DIR}/root/usr/bin/Skyvarn" wrapper)
  expect_contains("${wrapper}" "\nexec /usr/libexec/skyvarn/Skyvarn \"$@\"\n" "/usr/bin/Skyvarn")
  file(REMOVE_RECURSE "${WORK_DIR}")
  return()
endif()

fail("CHECK must be prefix or package, not \"${CHECK}\"")

# The installed layout the application expects:
#   bin/quarn-control, bin/quarnctl
#   lib/quarn-control/agent/node          the script runtime (here: a link to the system node)
#   lib/quarn-control/agent/dist/cli.js   the agent's entry script (here: the development agent)
#   /etc/xdg/autostart/quarn-control.desktop (prefix /usr; any other prefix: etc/xdg/autostart/)
#   share/applications/, share/icons/, share/metainfo/, share/man/man1/, share/doc/quarn-control/
include(GNUInstallDirs)

set(QUARN_NODE_PATH "/usr/bin/node" CACHE FILEPATH "The node runtime the packaged development agent links to")
set(QUARN_APP_ID com.fernsilo.quarn.control)  # the identifier in config/app.json
set(QUARN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quarn-control)
# Folders as Debian has them whatever the builder's umask, so that every build gives one package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The agent's scripts are data to its runtime, which the app runs with the entry script as its
# argument (agent/node agent/dist/cli.js): none has the executable bit, and the entry script goes
# without its "#!" line, which only a start as a program of its own would read.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/dev-agent/src/ DESTINATION lib/quarn-control/agent/dist
        PATTERN cli.js EXCLUDE)
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/dev-agent/src/cli.js\" entry)
  string(REGEX REPLACE \"^#![^\\n]*\\n\" \"\" entry \"\${entry}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/packaging/cli.js\" \"\${entry}\")
  file(INSTALL \"${PROJECT_BINARY_DIR}/packaging/cli.js\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/quarn-control/agent/dist\"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
")
# Installed for the package (the prefix /usr, under DESTDIR when cpack builds it), the link is
# relative, ../../../bin/node, as Debian wants for a link within /usr: it stays inside the tree
# wherever the tree is unpacked, and its target is not in the package, so it counts nothing
# towards its size. Any other prefix gets the absolute path: a relative link climbs out of a
# staged tree copied elsewhere into parent folders another user may be able to create.
install(CODE "
  set(agent_dir \"\${CMAKE_INSTALL_PREFIX}/lib/quarn-control/agent\")
  if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"/usr\" AND \"${QUARN_NODE_PATH}\" MATCHES \"^/usr/\")
    file(RELATIVE_PATH target \"\${agent_dir}\" \"${QUARN_NODE_PATH}\")
  else()
    set(target \"${QUARN_NODE_PATH}\")
  endif()
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${agent_dir}\")
  file(REMOVE \"\$ENV{DESTDIR}\${agent_dir}/node\")
  file(CREATE_LINK \"\${target}\" \"\$ENV{DESTDIR}\${agent_dir}/node\" SYMBOLIC)
")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quarn-control.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Started at every login of a desktop session (XDG autostart); a person turns it off in the
# desktop's own startup settings, which hide this entry with one of their own. Any prefix but the
# package's gets it below itself, in etc/xdg/autostart/. The package carries it as
# share/quarn-control/autostart.desktop, and its scripts keep /etc/xdg/autostart's copy (see
# postinst.in): component `login_start` is what the package leaves out.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quarn-control-autostart.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quarn-control RENAME autostart.desktop)
install(CODE "
  if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"/usr\")
    set(autostart_dir /etc/xdg/autostart)
  else()
    set(autostart_dir \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
  endif()
  file(INSTALL \"${CMAKE_CURRENT_LIST_DIR}/quarn-control-autostart.desktop\"
       DESTINATION \"\${autostart_dir}\" RENAME quarn-control.desktop
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
" COMPONENT login_start)
# The entries the package's versions have written, which an upgrade may replace.
file(MD5 ${CMAKE_CURRENT_LIST_DIR}/quarn-control-autostart.desktop quarn_autostart_sum)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/autostart-entries.md5 quarn_autostart_lines REGEX "^[0-9a-f]+ ")
set(QUARN_AUTOSTART_WRITTEN "")
foreach(line IN LISTS quarn_autostart_lines)
  string(REGEX REPLACE " .*" "" sum "${line}")
  string(APPEND QUARN_AUTOSTART_WRITTEN " ${sum}")
endforeach()
string(STRIP "${QUARN_AUTOSTART_WRITTEN}" QUARN_AUTOSTART_WRITTEN)
if(NOT " ${QUARN_AUTOSTART_WRITTEN} " MATCHES " ${quarn_autostart_sum} ")
  message(FATAL_ERROR "packaging/autostart-entries.md5 does not list the login start entry's md5sum "
                      "${quarn_autostart_sum}: add a line for it (and keep the others)")
endif()
set(QUARN_MAINTAINER_SCRIPTS ${PROJECT_BINARY_DIR}/packaging/scripts)
foreach(script postinst postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${script}.in ${QUARN_MAINTAINER_SCRIPTS}/${script} @ONLY)
endforeach()

# The version installed, read by a running app to tell that a newer one came in under it.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/version CONTENT "${QUARN_PACKAGE_VERSION}\n")
install(FILES ${PROJECT_BINARY_DIR}/packaging/version DESTINATION lib/quarn-control)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quarn-control.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${QUARN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${QUARN_DOC_DIR})

# Stripped as dh_strip strips a program: CPack's strip (every symbol), then the sections a
# program does not need at run time, the compiler's .comment and .note.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program quarn-control quarnctl)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
")

# Manual pages and the changelog, compressed as Debian wants them: gzip -9 with no name or time
# in the header, so the same sources give the same bytes.
function(quarn_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
set(compressed ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${compressed})
foreach(page quarn-control quarnctl)
  quarn_gzip(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${compressed}/${page}.1.gz)
  install(FILES ${compressed}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
quarn_gzip(${CMAKE_CURRENT_LIST_DIR}/changelog ${compressed}/changelog.gz)
install(FILES ${compressed}/changelog.gz DESTINATION ${QUARN_DOC_DIR})
add_custom_target(quarn_package_docs ALL DEPENDS
  ${compressed}/quarn-control.1.gz ${compressed}/quarnctl.1.gz ${compressed}/changelog.gz)

# A Debian package of the installed layout.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarn-control)
set(CPACK_PACKAGE_VERSION ${QUARN_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "Quarn developers <dev@quarn.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installs under DESTDIR with the prefix itself /usr, as the link above needs; every component
# but `login_start`.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries' package names come from dpkg-shlibdeps on the release that builds the package, so
# each Debian release's package depends on what that release names (Debian 13's t64 libraries
# among them); only what no linked library shows is named by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web engine's sandbox needs bubblewrap and xdg-dbus-proxy (the app runs it without them,
# and says so, but the package brings them).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs, bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The scripts that keep the login start entry; the package has no conffile.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QUARN_MAINTAINER_SCRIPTS}/postinst ${QUARN_MAINTAINER_SCRIPTS}/postrm)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Your switch for F+S remote support access")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quarn Control starts the Quarn agent, shows whether remote support access is
off, stopping, allowed or active, lets you pause or allow it, and does not
quit until the agent has confirmed that access is paused.

This package carries the development agent, which stands in for the real
Quarn agent: it is not enrolled and makes no remote connection.")
include(CPack)

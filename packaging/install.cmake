# The installed layout the application expects:
#   bin/quarn-control
#   lib/quarn-control/agent/node          the script runtime (here: a link to the system node)
#   lib/quarn-control/agent/dist/cli.js   the agent's entry script (here: the development agent)
#   share/applications/, share/icons/
include(GNUInstallDirs)

set(QUARN_NODE_PATH "/usr/bin/node" CACHE FILEPATH "The node runtime the packaged development agent links to")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/dev-agent/src/ DESTINATION lib/quarn-control/agent/dist)
install(CODE "
  set(agent_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/quarn-control/agent\")
  file(MAKE_DIRECTORY \"\${agent_dir}\")
  file(REMOVE \"\${agent_dir}/node\")
  file(CREATE_LINK \"${QUARN_NODE_PATH}\" \"\${agent_dir}/node\" SYMBOLIC)
")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quarn-control.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quarn-control.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# A Debian package of the installed layout.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarn-control)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quarn developers <dev@quarn.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Your switch for F+S remote support access")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quarn Control starts the Quarn agent, shows whether remote support access is
off, stopping, allowed or active, lets you pause or allow it, and does not
quit until the agent has confirmed that access is paused.

This package carries the development agent, which stands in for the real
Quarn agent: it is not enrolled and makes no remote connection.")
include(CPack)

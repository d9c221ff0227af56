# The version the package carries: the newest entry of packaging/changelog, this tree's version
# or one with a further number after it (0.1.0.1: the same program version, packaged anew; the
# package is native, with no Debian revision). The app compiles it in to recognise a newer
# package installed under it; the upgrade tests build a later one with -DQUARN_PACKAGE_VERSION.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog quarn_newest LIMIT_COUNT 1)
if(NOT quarn_newest MATCHES "^quarn-control \\((${PROJECT_VERSION}([.+~][0-9A-Za-z.+~]+)?)\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()
set(quarn_changelog_version ${CMAKE_MATCH_1})
set(QUARN_PACKAGE_VERSION "" CACHE STRING
    "The package's version instead of the newest entry of packaging/changelog (empty: that entry's)")
if(QUARN_PACKAGE_VERSION STREQUAL "")
  set(QUARN_PACKAGE_VERSION ${quarn_changelog_version})
elseif(NOT QUARN_PACKAGE_VERSION MATCHES "^[0-9][0-9A-Za-z.+~]*$")
  message(FATAL_ERROR "QUARN_PACKAGE_VERSION is not a native Debian version: '${QUARN_PACKAGE_VERSION}'")
endif()

# ccache, when present, with paths made relative to the checkout and the build folder left out
# of the hash: two checkouts of the tree (worktrees, CI's fresh clone) share one cache.
#
# Not so in a build with Debian's flags (cmake/debian_build_flags.cmake): the relative paths
# ccache hands the compiler would end up in the debug information (and so in the programs' build
# IDs) in place of the mapped absolute ones, and differ with where the build folder lies. There
# ccache runs as it comes: each checkout's objects are its own, and the same with or without it.
find_program(QUARN_CCACHE ccache)
if(QUARN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  if(QUARN_DEBIAN_BUILD_FLAGS)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR= ${QUARN_CCACHE})
  else()
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${QUARN_CCACHE})
  endif()
endif()

# ccache, when present, with paths made relative to the checkout and the build folder left out
# of the hash: two checkouts of the tree (worktrees, CI's fresh clone) share one cache.
find_program(QUARN_CCACHE ccache)
if(QUARN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${QUARN_CCACHE})
endif()

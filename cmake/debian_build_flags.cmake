# The release and package builds are compiled as Debian compiles its own packages: the compiler
# and linker flags come from dpkg-buildflags, with every hardening feature on (fortify, the stack
# protector, relro and bind-now; PIE is the compiler's default there).
#
# Reproducible as Debian's are: dpkg-buildflags maps the source folder to "." in everything the
# compiler writes (debug information, __FILE__), and the build folder is mapped to "./build" the
# same way, so two checkouts of one commit give the same bytes wherever they and their build
# folders are.
option(QUARN_DEBIAN_BUILD_FLAGS "Compile and link with the flags of dpkg-buildflags (hardening=+all)" OFF)
if(NOT QUARN_DEBIAN_BUILD_FLAGS)
  return()
endif()

find_program(QUARN_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
function(quarn_dpkg_buildflag name out)
  # Run from the source folder: that is the folder dpkg-buildflags maps to ".".
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${QUARN_DPKG_BUILDFLAGS} --get ${name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
quarn_dpkg_buildflag(CPPFLAGS quarn_cppflags)
quarn_dpkg_buildflag(CXXFLAGS quarn_cxxflags)
quarn_dpkg_buildflag(LDFLAGS quarn_ldflags)

string(FIND "${quarn_cxxflags}" "-ffile-prefix-map=" quarn_has_map)
if(quarn_has_map EQUAL -1)
  # A dpkg without the "fixfilepath" feature: the same mapping by hand.
  string(APPEND quarn_cxxflags " -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
endif()
# The build folder, wherever it is (inside the source folder too: the last matching map wins).
string(APPEND quarn_cxxflags " -ffile-prefix-map=${CMAKE_BINARY_DIR}=./build")

string(APPEND CMAKE_CXX_FLAGS " ${quarn_cppflags} ${quarn_cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${quarn_ldflags}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${quarn_ldflags}")
message(STATUS "Debian build flags: ${quarn_cppflags} ${quarn_cxxflags} | ${quarn_ldflags}")

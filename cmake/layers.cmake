# Layers, lowest first: base, agent, shell (interface and core), shell/gtk (the GTK backend), app,
# then the executables. A layer's sources see only their own layer and the layers they link:
# each library exports an include root of its own in the build tree, holding just its folder
# under its own name, so "app/x.hpp" does not resolve inside src/agent and GTK's headers do not
# resolve outside the backend. A folder that only some of a library's users may see has its root
# on an interface library of its own, linked by those users alone: the shell's core
# (quarn_shell_core, not the app's) and the GTK backend's entry (quarn_shell_gtk_public).
#
# Two guards, because include roots alone cannot hold the wall: a compiler looks for a quoted
# include beside the including file before any root ("../app/x.hpp" from src/agent), and ".."
# climbs out of any folder up to "/". So every target given a root also waits for
# scripts/check-layers.py, run as a build step on src/: it refuses ".." in any include, judges
# normalized paths by the same table, and names the rule broken. The roots themselves are folders
# of links to files (not a link to the source folder), so the one-step climbs a compiler would
# otherwise resolve through them ("agent/../app/x.hpp", "shell/core/../gtk/x.hpp") find nothing.

set(QUARN_LAYER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../scripts/check-layers.py)

# The target quarn_layer_check: check-layers.py on this project's src/, run again when a file
# there or the script changes. The file list is globbed so that a new file is checked too.
function(quarn_add_layer_check)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*)
  set(stamp ${PROJECT_BINARY_DIR}/layer-check.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${QUARN_LAYER_SCRIPT} --root ${PROJECT_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${QUARN_LAYER_SCRIPT} ${sources}
    COMMENT "Checking the includes of every layer (scripts/check-layers.py)"
    VERBATIM)
  add_custom_target(quarn_layer_check DEPENDS ${stamp})
endfunction()

# quarn_include_root(<target> NAME <name> FROM <folder> [PRIVATE])
#
# Gives <target> the include root build/layers/<target>, in which <name> (e.g. "agent" or
# "shell/gtk") stands for <folder>: real folders holding a link to each file of <folder>. New
# files are linked at the next configure, which the build starts itself when <folder> gains one.
# The root is PUBLIC for a library, INTERFACE for an interface library and PRIVATE for an
# executable or when PRIVATE is given. <target> waits for quarn_layer_check.
function(quarn_include_root target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PRIVATE" "NAME;FROM" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_NAME OR NOT arg_FROM)
    message(FATAL_ERROR "quarn_include_root(<target> NAME <name> FROM <folder> [PRIVATE])")
  endif()
  get_filename_component(folder ${arg_FROM} ABSOLUTE)
  if(NOT IS_DIRECTORY ${folder})
    message(FATAL_ERROR "quarn_include_root: no folder ${folder}")
  endif()

  # Made afresh each time, so a file gone from <folder> leaves no link behind. Removing a tree
  # of links removes the links, never what they point to.
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  set(mirror ${root}/${arg_NAME})
  file(MAKE_DIRECTORY ${mirror})
  file(GLOB_RECURSE files RELATIVE ${folder} CONFIGURE_DEPENDS ${folder}/*)
  foreach(file IN LISTS files)
    get_filename_component(parent ${mirror}/${file} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${folder}/${file} ${mirror}/${file} SYMBOLIC)
  endforeach()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(arg_PRIVATE OR type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()

  # The check is made by the first target that needs it, in that target's folder, as a custom
  # command's output belongs to the folder that adds it.
  if(NOT TARGET quarn_layer_check)
    quarn_add_layer_check()
  endif()
  add_dependencies(${target} quarn_layer_check)
endfunction()

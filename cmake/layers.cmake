# Layers, lowest first: base, agent, shell (interface and core), shell/gtk (the GTK backend), app,
# then the executables. A layer's sources see only their own layer and the layers they link:
# each library exports an include root of its own in the build tree, holding just its folder
# under its own name, so "app/x.hpp" does not resolve inside src/agent and GTK's headers do not
# resolve outside the backend. scripts/check-layers.py checks the same table on the #include
# lines, and also catches what a compiler cannot see (a path such as "../app/x.hpp").

# quarn_include_root(<target> NAME <name> FROM <folder> [WITHOUT <entry>...] [PRIVATE])
#
# Gives <target> the include root build/layers/<target>, in which <name> (e.g. "agent" or
# "shell/gtk") stands for <folder>. With WITHOUT, <name> is a folder of links to each entry of
# <folder> but those named, so a lower layer's root leaves out a higher layer living in one of
# its subfolders (shell leaves out shell/gtk). New entries are linked at the next configure,
# which the build starts itself when <folder> gains one. The root is PUBLIC for a library,
# INTERFACE for an interface library and PRIVATE for an executable or when PRIVATE is given.
function(quarn_include_root target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PRIVATE" "NAME;FROM" "WITHOUT")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_NAME OR NOT arg_FROM)
    message(FATAL_ERROR
      "quarn_include_root(<target> NAME <name> FROM <folder> [WITHOUT <entry>...] [PRIVATE])")
  endif()
  get_filename_component(folder ${arg_FROM} ABSOLUTE)
  if(NOT IS_DIRECTORY ${folder})
    message(FATAL_ERROR "quarn_include_root: no folder ${folder}")
  endif()

  # Made afresh each time, so an entry gone from <folder> leaves no link behind. Removing a tree
  # of links removes the links, never what they point to.
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  set(link ${root}/${arg_NAME})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(DEFINED arg_WITHOUT)
    file(MAKE_DIRECTORY ${link})
    file(GLOB entries RELATIVE ${folder} CONFIGURE_DEPENDS ${folder}/*)
    list(REMOVE_ITEM entries ${arg_WITHOUT})
    foreach(entry IN LISTS entries)
      file(CREATE_LINK ${folder}/${entry} ${link}/${entry} SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK ${folder} ${link} SYMBOLIC)
  endif()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(arg_PRIVATE OR type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# quarn_pack_context(TARGET <name> CONFIG <dir> UI <dir> [PERMISSIONS <file>])
#
# Makes the static library <name>: an application context packed by quarn-packer from the
# configuration folder CONFIG (app.json and capabilities/*.json) and the page folder UI, with the
# shell's permission sets PERMISSIONS (default: src/shell/permission_sets.json). The library
# defines quarn::config::application_context() (config/application_context.hpp: its include root
# holds config/ alone) and links quarn_shell publicly; link exactly one such library into an
# executable.
#
# The source is generated in the calling folder's build folder and regenerated whenever the
# packer or any input file changes. Page files added or removed are noticed when the build
# starts (the folders are globbed with CONFIGURE_DEPENDS).
function(quarn_pack_context)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;CONFIG;UI;PERMISSIONS" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_TARGET OR NOT arg_CONFIG OR NOT arg_UI)
    message(FATAL_ERROR
      "quarn_pack_context(TARGET <name> CONFIG <dir> UI <dir> [PERMISSIONS <file>])")
  endif()
  get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../.. ABSOLUTE)
  if(NOT arg_PERMISSIONS)
    set(arg_PERMISSIONS ${root}/src/shell/permission_sets.json)
  endif()
  get_filename_component(config_dir ${arg_CONFIG} ABSOLUTE)
  get_filename_component(ui_dir ${arg_UI} ABSOLUTE)
  get_filename_component(permissions ${arg_PERMISSIONS} ABSOLUTE)

  # The packer leaves out names starting with '.' (editor files), so the build ignores them too.
  file(GLOB_RECURSE ui_relative RELATIVE ${ui_dir} CONFIGURE_DEPENDS ${ui_dir}/*)
  list(FILTER ui_relative EXCLUDE REGEX "(^|/)\\.")
  list(TRANSFORM ui_relative PREPEND ${ui_dir}/ OUTPUT_VARIABLE ui_files)
  file(GLOB capability_files CONFIGURE_DEPENDS ${config_dir}/capabilities/*.json)

  # The packer rewrites the source only when its text changes, so an unchanged context is not
  # compiled again; the stamp records that packing ran.
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${source}
    COMMAND quarn-packer context --config ${config_dir} --ui ${ui_dir}
            --permissions ${permissions} --out ${source}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS quarn-packer ${config_dir}/app.json ${capability_files} ${ui_files} ${permissions}
    COMMENT "Packing the application context ${arg_TARGET}"
    VERBATIM)

  add_library(${arg_TARGET} STATIC ${source} ${stamp})
  quarn_include_root(${arg_TARGET} NAME config FROM ${root}/config)
  target_link_libraries(${arg_TARGET} PUBLIC quarn_shell PRIVATE quarn_options)
endfunction()

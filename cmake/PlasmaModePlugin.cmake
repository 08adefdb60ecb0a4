# add_mode_plugin(TARGET SOURCES src... [LINK lib...] [EXPORT_TYPES class...])
#
# The one way to make a mode plug-in: a MODULE library named TARGET.so
# (no "lib" prefix) that a host dlopens. It
#   - links plasma::framework whole, so the plug-in needs nothing from the
#     host and offers the framework's operations under their own names;
#   - compiles with hidden visibility and exports exactly what mode.map.in
#     lists: CreateMode and DestroyMode (define them with PLASMA_MODE_EXPORTS
#     from framework/ModeExport.h), the framework's operations, and the type
#     information of the framework's mode classes and of each EXPORT_TYPES
#     class (class names at namespace scope, e.g. the plug-in's mode);
#   - is linked with -z defs, so a symbol that neither the plug-in nor its
#     libraries define fails the link instead of the host's dlopen. Not when
#     the framework or the plug-in is sanitized: the sanitizer runtime lives
#     in the host executable then.
# LINK names the mode's own libraries (linked privately, before the
# framework, which they may use too). Place the plug-in with
# LIBRARY_OUTPUT_DIRECTORY.
#
# Works both inside this project and from the installed package
# (find_package(plasma CONFIG REQUIRED)); PLASMA_FRAMEWORK_SANITIZERS says
# how the framework library was built.
function(add_mode_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LINK;EXPORT_TYPES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_mode_plugin(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "add_mode_plugin(${target}): no SOURCES")
  endif()

  set(PLASMA_MODE_TYPE_EXPORTS "")
  foreach(type IN LISTS ARG_EXPORT_TYPES)
    string(APPEND PLASMA_MODE_TYPE_EXPORTS
      "      \"typeinfo for ${type}\";\n"
      "      \"typeinfo name for ${type}\";\n"
      "      \"vtable for ${type}\";\n")
  endforeach()
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mode.map.in" "${map}" @ONLY)

  add_library(${target} MODULE ${ARG_SOURCES})
  # A mode target may carry other libraries' framework link as well: every
  # occurrence of the framework in this link is the whole archive.
  get_target_property(framework plasma::framework ALIASED_TARGET)
  if(NOT framework)
    set(framework plasma::framework)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LINK} "$<LINK_LIBRARY:WHOLE_ARCHIVE,plasma::framework>")
  # PLASMA_MODE_EXPORTS gives a failed construction's storage back with the
  # sized deallocation; clang needs to be told that it exists.
  target_compile_options(${target} PRIVATE -fsized-deallocation)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  if("${PLASMA_FRAMEWORK_SANITIZERS}" STREQUAL "" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${map}"
    LINK_LIBRARY_OVERRIDE_${framework} WHOLE_ARCHIVE)
endfunction()

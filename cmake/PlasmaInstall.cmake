# What `cmake --install` puts in place: the framework's headers and library
# with the package that finds them (find_package(plasma CONFIG REQUIRED)
# gives plasma::framework and add_mode_plugin), and modehost and plasma.so
# when they are built.
#   include/plasma/framework/*.h
#   lib/libplasma_framework.a
#   lib/cmake/plasma/          plasmaConfig.cmake and its version, the
#                              targets, add_mode_plugin and the export list
#   bin/modehost, lib/plasma/plasma.so
# (lib is Debian's lib/<triplet> when installing under /usr.) The dev
# component is the framework, the modehost component the program and the
# plug-in: the two Debian packages of cmake/PlasmaPackage.cmake.
include(CMakePackageConfigHelpers)
set(_plasma_package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/plasma")

install(TARGETS plasma_framework EXPORT plasmaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# The headers a mode includes, and those they include; the colour
# generator's palettes stay private to its source file.
install(FILES
  framework/Barrier.h
  framework/ColorGenerator.h
  framework/Export.h
  framework/Mode.h
  framework/ModeExport.h
  framework/MultiThreadedMode.h
  framework/Parameter.h
  framework/Scene.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plasma/framework COMPONENT dev)
install(EXPORT plasmaTargets NAMESPACE plasma:: DESTINATION ${_plasma_package_dir} COMPONENT dev)

configure_package_config_file(cmake/plasmaConfig.cmake.in
  "${PROJECT_BINARY_DIR}/plasmaConfig.cmake"
  INSTALL_DESTINATION ${_plasma_package_dir})
# The framework's classes are an ABI shared with every plug-in built against
# it: a plug-in asks for the same major version.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/plasmaConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/plasmaConfig.cmake"
  "${PROJECT_BINARY_DIR}/plasmaConfigVersion.cmake"
  cmake/PlasmaModePlugin.cmake
  cmake/mode.map.in
  cmake/Findmapbox_variant.cmake
  DESTINATION ${_plasma_package_dir} COMPONENT dev)

# The plug-in folder: modehost looks a plug-in's name up here
# (host/session/PluginSearch.h).
install(TARGETS plasma LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/plasma COMPONENT modehost)
if(TARGET modehost)
  install(TARGETS modehost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT modehost)
endif()

# Findmapbox_variant: the header-only mapbox::util::variant, which ships no
# CMake package of its own. Defines the imported target mapbox::variant.
# Used by this project's build and, installed beside plasmaConfig.cmake, by
# every mode built against the framework.
include(FindPackageHandleStandardArgs)
find_path(MAPBOX_VARIANT_INCLUDE_DIR mapbox/variant.hpp)
find_package_handle_standard_args(mapbox_variant REQUIRED_VARS MAPBOX_VARIANT_INCLUDE_DIR)
if(mapbox_variant_FOUND AND NOT TARGET mapbox::variant)
  add_library(mapbox::variant INTERFACE IMPORTED)
  set_target_properties(mapbox::variant PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${MAPBOX_VARIANT_INCLUDE_DIR}"
    INTERFACE_INCLUDE_DIRECTORIES "${MAPBOX_VARIANT_INCLUDE_DIR}")
endif()
mark_as_advanced(MAPBOX_VARIANT_INCLUDE_DIR)

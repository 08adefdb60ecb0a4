# cmake -DBUILD_TREE=... -DEXAMPLE_SOURCE=... -DWORK_DIR=... -DCXX_COMPILER=...
#       -DGENERATOR=... -DMODEHOST=... -DLIBDIR=... [-DTOOLCHAIN_FILE=...]
#       -P ExampleOutOfTree.cmake
# LIBDIR is the build's library folder under the prefix (lib, or Debian's
# lib/<triplet>); TOOLCHAIN_FILE the cross build's, which the example uses too.
# Installs the built project into WORK_DIR/prefix, configures and builds the
# example against that prefix only (no network, no package registry), then
# runs `modehost info`, `check` and `render` on the plug-in. Every step is
# bounded in time.
set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 120)
  message(STATUS "${what}:\n${out}${err}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result})")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

step("install" ${CMAKE_COMMAND} --install "${BUILD_TREE}" --prefix "${prefix}")
foreach(file include/plasma/framework/Mode.h include/plasma/framework/ModeExport.h
             ${LIBDIR}/libplasma_framework.a ${LIBDIR}/cmake/plasma/plasmaConfig.cmake
             ${LIBDIR}/cmake/plasma/plasmaConfigVersion.cmake)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The installed modehost finds the installed plasma by name, from where it
# is itself (with no MODEHOST_PLUGIN_PATH to help).
set(ENV{MODEHOST_PLUGIN_PATH} "")
step("installed modehost info plasma" "${prefix}/bin/modehost" info plasma)
if(NOT step_output MATCHES "^Plasma  \\(${prefix}/${LIBDIR}/plasma/plasma.so, ")
  message(FATAL_ERROR "the installed modehost did not find the installed plasma.so")
endif()

set(toolchain "")
if(TOOLCHAIN_FILE)
  set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
endif()
step("configure the example" ${CMAKE_COMMAND} -S "${EXAMPLE_SOURCE}" -B "${build}" -G "${GENERATOR}"
     -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${toolchain}
     -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
file(STRINGS "${build}/CMakeCache.txt" found REGEX "^plasma_DIR:")
if(NOT found STREQUAL "plasma_DIR:PATH=${prefix}/${LIBDIR}/cmake/plasma")
  message(FATAL_ERROR "the example found another plasma package: ${found}")
endif()
step("build the example" ${CMAKE_COMMAND} --build "${build}" --parallel 2)

set(plugin "${build}/ripples.so")
step("modehost info" ${MODEHOST} info "${plugin}")
if(NOT step_output MATCHES "^Ripples  \\(")
  message(FATAL_ERROR "modehost info does not name the mode Ripples")
endif()
step("modehost check" ${MODEHOST} check "${plugin}")
step("modehost render" ${MODEHOST} render "${plugin}" --layout grid:32x16@100 --frames 10 --out "${WORK_DIR}/ripples.gif")
if(NOT EXISTS "${WORK_DIR}/ripples.gif")
  message(FATAL_ERROR "modehost render wrote no picture")
endif()

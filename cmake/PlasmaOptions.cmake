# Compile options every target of the project shares, kept on one interface
# target instead of global flags.
add_library(plasma_options INTERFACE)
add_library(plasma::options ALIAS plasma_options)
target_compile_features(plasma_options INTERFACE cxx_std_17)

target_compile_options(plasma_options INTERFACE
  -Wall -Wextra -Wpedantic
  # Colours are part of the contract bit for bit: no contraction into fused
  # multiply-add and no value-changing optimisation.
  -ffp-contract=off -fno-fast-math)
if(PLASMA_WARNINGS_AS_ERRORS)
  target_compile_options(plasma_options INTERFACE -Werror)
endif()

if(PLASMA_SANITIZE STREQUAL "address,undefined")
  # float-cast-overflow is not part of GCC's 'undefined' group: name it.
  set(_plasma_san -fsanitize=address,undefined,float-cast-overflow
                  -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(PLASMA_SANITIZE STREQUAL "thread")
  set(_plasma_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT PLASMA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "PLASMA_SANITIZE must be empty, 'address,undefined' or 'thread'")
endif()
if(PLASMA_BUILD_FUZZERS)
  # Coverage for the fuzzers in every library they reach; the fuzzer
  # executables add libFuzzer's own main when they link.
  list(APPEND _plasma_san -fsanitize=fuzzer-no-link)
endif()
if(_plasma_san)
  target_compile_options(plasma_options INTERFACE ${_plasma_san} -g)
  target_link_options(plasma_options INTERFACE ${_plasma_san})
endif()
# What code compiled against a sanitized framework must be compiled with.
set(PLASMA_SANITIZER_FLAGS ${_plasma_san})

# plasma_plugin_objects(TARGET): a library whose objects end up inside
# plasma.so: position independent, and hidden unless marked PLASMA_API, so
# that the plug-in's export list decides what a host sees.
function(plasma_plugin_objects target)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

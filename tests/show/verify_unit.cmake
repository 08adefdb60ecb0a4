# Runs `systemd-analyze verify` on the built service template, as an
# instance, with ExecStart's binary replaced by the one just built (the
# check wants the binary to exist, and the installed one may not yet).
#   cmake -DUNIT=... -DMODEHOST=... -DWORK=... -DANALYZE=... -P verify_unit.cmake
file(READ "${UNIT}" text)
string(REGEX REPLACE "ExecStart=[^ \n]+" "ExecStart=${MODEHOST}" text "${text}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/modehost-show@.service" "${text}")
execute_process(COMMAND "${ANALYZE}" verify "${WORK}/modehost-show@check.service"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify (exit ${status}):\n${out}${err}")
endif()

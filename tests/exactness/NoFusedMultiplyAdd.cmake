# cmake -DOBJDUMP=... -DFILE=... -P NoFusedMultiplyAdd.cmake
# Fails when FILE's code holds a fused multiply-add instruction: x86's
# vfmadd/vfmsub/vfnmadd/vfnmsub families, Arm's fmla/fmls/fmadd/fmsub and
# their negated forms (scalar and NEON).
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn "${FILE}"
                OUTPUT_VARIABLE code RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR code STREQUAL "")
  message(FATAL_ERROR "${OBJDUMP} could not read ${FILE}")
endif()
string(REGEX MATCHALL "[\t ](vf(n)?m(add|sub)[a-z0-9]*|f(n)?ml[as]|f(n)?m(add|sub))[\t ][^\n]*" fused "${code}")
list(LENGTH fused count)
if(count GREATER 0)
  list(SUBLIST fused 0 5 first)
  string(REPLACE ";" "\n" first "${first}")
  message(FATAL_ERROR "${count} fused multiply-add instructions in ${FILE}, such as:\n${first}")
endif()
message(STATUS "no fused multiply-add in ${FILE}")

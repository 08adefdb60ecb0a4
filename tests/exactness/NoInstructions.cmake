# cmake -DOBJDUMP=... -DFILE=... -DPATTERN=... -DWHAT=... -P NoInstructions.cmake
# Fails when FILE's code holds an instruction whose mnemonic matches the
# regular expression PATTERN; WHAT names them in the message.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn "${FILE}"
                OUTPUT_VARIABLE code RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR code STREQUAL "")
  message(FATAL_ERROR "${OBJDUMP} could not read ${FILE}")
endif()
string(REGEX MATCHALL "[\t ](${PATTERN})[\t ][^\n]*" found "${code}")
list(LENGTH found count)
if(count GREATER 0)
  list(SUBLIST found 0 5 first)
  string(REPLACE ";" "\n" first "${first}")
  message(FATAL_ERROR "${count} ${WHAT} instructions in ${FILE}, such as:\n${first}")
endif()
message(STATUS "no ${WHAT} instruction in ${FILE}")

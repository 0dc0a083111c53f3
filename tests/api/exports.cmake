# Checks that the shared library exports exactly the twelve entries.
# Arguments: -DNM=<nm> -DLIBRARY=<libruvgif.so>
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(names)
foreach(line ${lines})
  # "address type name"; absolute symbols (type A) are version nodes, not entries.
  if(line MATCHES "^[0-9a-fA-F]* +([A-Za-z]) +([^ ]+)$" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    list(APPEND names ${CMAKE_MATCH_2})
  endif()
endforeach()
list(SORT names)
set(expected GifCheck GifClose GifOpen GifQueryAttr GifRead GifSetAttr GifWrite RuvCheck
             RuvOpen RuvOpenXio _RuvCheck _RuvOpen)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
message(STATUS "exports: ${names}")

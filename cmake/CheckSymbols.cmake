# Lists a library's symbols (nm -C) and checks whether any of them matches
# PATTERN: EXPECT is "present" or "absent". WITNESS must match some symbol,
# so that an empty or unreadable listing never passes as "absent".
# LISTER, in place of NM, names another listing command (a list; the file
# is added last), such as "readelf;-d" for the libraries a program loads.
#   cmake -DNM=nm -DLIBRARY=libX.so -DPATTERN=regex -DEXPECT=absent -DWITNESS=regex -P CheckSymbols.cmake
#   cmake "-DLISTER=readelf;-d" -DLIBRARY=prog -DPATTERN=libcurl -DEXPECT=absent -DWITNESS=libc -P CheckSymbols.cmake
if(NOT DEFINED LISTER AND DEFINED NM)
  set(LISTER ${NM} -C)
endif()
foreach(var LISTER LIBRARY PATTERN EXPECT WITNESS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckSymbols.cmake needs -D${var}=...")
  endif()
endforeach()
execute_process(COMMAND ${LISTER} ${LIBRARY} OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  string(REPLACE ";" " " lister "${LISTER}")
  message(FATAL_ERROR "${lister} ${LIBRARY} failed: ${errors}")
endif()
if(NOT symbols MATCHES "${WITNESS}")
  message(FATAL_ERROR "${LIBRARY}: no symbol matches ${WITNESS}; the listing cannot be trusted")
endif()
string(REGEX MATCHALL "[^\n]*${PATTERN}[^\n]*" hits "${symbols}")
if(EXPECT STREQUAL "absent" AND hits)
  string(REPLACE ";" "\n  " hits "${hits}")
  message(FATAL_ERROR "${LIBRARY} holds symbols matching ${PATTERN}:\n  ${hits}")
elseif(EXPECT STREQUAL "present" AND NOT hits)
  message(FATAL_ERROR "${LIBRARY} holds no symbol matching ${PATTERN}")
endif()
list(LENGTH hits count)
message(STATUS "${LIBRARY}: ${count} symbols match ${PATTERN} (expected ${EXPECT})")

# cmake -DBINARY=path -DSYMBOLS=NameA,NameB -P HasNoSymbol.cmake
# Fails when the library or program names a function of one of those names (nm -C, defined or used),
# so that what only the test driver calls stays out of the product.
execute_process(COMMAND nm -C "${BINARY}" OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm -C ${BINARY} failed (${result}): ${errors}")
endif()
string(REPLACE "," ";" SYMBOLS "${SYMBOLS}")
set(found "")
foreach(name IN LISTS SYMBOLS)
    string(REGEX MATCHALL "[^\n]*[: ]${name}\\([^\n]*" hits "${symbols}")
    list(APPEND found ${hits})
endforeach()
if(found)
    list(JOIN found "\n" found)
    message(FATAL_ERROR "${BINARY} carries what only tests call:\n${found}")
endif()
string(LENGTH "${symbols}" size)
message(STATUS "${BINARY}: none of ${SYMBOLS} in ${size} bytes of symbols")

# Stops the Wine server of a prefix and removes the prefix: cmake -DWINESERVER=... -DPREFIX=... -P
set(ENV{WINEPREFIX} "${PREFIX}")
if(EXISTS "${PREFIX}")
    execute_process(COMMAND "${WINESERVER}" -k RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND "${WINESERVER}" -w RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
endif()
file(REMOVE_RECURSE "${PREFIX}")

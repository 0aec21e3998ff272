# Makes a fresh Wine prefix for the checks, or removes it again:
#   cmake -DWINE64=... -DWINESERVER=... -DPREFIX=... -DMODE=fresh|remove -P WinePrefix.cmake
#
# A fresh prefix sends all of WinINet's traffic to a closed loopback port (as the Linux tests do with
# libcurl's proxy setting): the plug-ins ask the maker's real host for updates, and under Wine those
# requests then fail at once without leaving the machine.
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")

if(EXISTS "${PREFIX}")
    execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET)
endif()
file(REMOVE_RECURSE "${PREFIX}")
if(MODE STREQUAL "remove")
    return()
endif()

set(settings "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings")
foreach(value "ProxyEnable;REG_DWORD;1" "ProxyServer;REG_SZ;127.0.0.1:9")
    list(GET value 0 name)
    list(GET value 1 type)
    list(GET value 2 data)
    execute_process(COMMAND "${WINE64}" reg add "${settings}" /v ${name} /t ${type} /d "${data}" /f
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Wine prefix ${PREFIX}: setting ${name} failed: ${errors}")
    endif()
endforeach()
execute_process(COMMAND "${WINESERVER}" -w)

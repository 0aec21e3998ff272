# Writes BrindlemorrowPictures.h/.cpp: each picture file as a constant byte array plus its length.
# Run as a script: cmake -DOUTPUT_DIR=dir -DPICTURES="name=file|name=file|..." -P EmbedPictures.cmake

set(header "#pragma once\n\n// Generated from the files in resources/ at build time.\n\nnamespace BrindlemorrowPictures\n{\n")
set(source "#include \"BrindlemorrowPictures.h\"\n\nnamespace BrindlemorrowPictures\n{\n")

string(REPLACE "|" ";" PICTURES "${PICTURES}")
foreach(entry IN LISTS PICTURES)
    string(REGEX MATCH "^([A-Za-z0-9_]+)=(.+)$" matched "${entry}")
    if(NOT matched)
        message(FATAL_ERROR "bad picture entry '${entry}'")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(file "${CMAKE_MATCH_2}")

    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR bytes "${digits} / 2")
    # Sixteen bytes to a line, each as 0xNN.
    string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
           "\\1\n    " hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")

    string(APPEND header "extern const unsigned char ${name}[];\nextern const int ${name}Size;\n")
    string(APPEND source "const unsigned char ${name}[] = {\n    ${hex}\n};\nconst int ${name}Size = ${bytes};\n\n")
endforeach()

string(APPEND header "} // namespace BrindlemorrowPictures\n")
string(APPEND source "} // namespace BrindlemorrowPictures\n")

# Rewrite only on change, so that an unchanged picture set compiles nothing again.
foreach(kind h cpp)
    if(kind STREQUAL "h")
        set(text "${header}")
    else()
        set(text "${source}")
    endif()
    set(path "${OUTPUT_DIR}/BrindlemorrowPictures.${kind}")
    set(old "")
    if(EXISTS "${path}")
        file(READ "${path}" old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE "${path}" "${text}")
    endif()
endforeach()

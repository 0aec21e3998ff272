# JUCE includes the VST 2 interface as "pluginterfaces/vst2.x/aeffect(x).h". Debian's clean-room fst
# headers provide that interface; this generates a small include tree that maps the expected paths
# onto a private copy of fst.h.
#
# fst declares VstSpeakerArrangement::speakers as a flexible array, but JUCE sizes speaker
# arrangements as if the struct held eight entries (sizeof plus (n - 8) extra), so with the
# flexible array every stereo arrangement is written past its allocation. The copy gives the array
# its eight entries, restores the reserved tail of the pin properties record and gives the
# pointer-sized integer JUCE's type (below).
#
# fst numbers every constant whose value it has not identified by the line it stands on
# (100000 + __LINE__): speaker arrangements beyond mono and stereo, a good part of the opcodes. A host
# built on Debian's fst.h and this plug-in mean the same thing by such a number only while every line
# of the copy stays where it was, so each change below keeps its line count.

# Replaces `from` by `to` in the variable `text_var`; stops the configuration when `from` is missing or
# when the two differ in their number of lines.
function(brindlemorrow_patch_fst text_var from to what)
    string(REGEX MATCHALL "\n" from_lines "${from}")
    string(REGEX MATCHALL "\n" to_lines "${to}")
    list(LENGTH from_lines from_count)
    list(LENGTH to_lines to_count)
    if(NOT from_count EQUAL to_count)
        message(FATAL_ERROR "fst.h: the change to ${what} would move the lines after it")
    endif()
    string(REPLACE "${from}" "${to}" replaced "${${text_var}}")
    if(replaced STREQUAL "${${text_var}}")
        message(FATAL_ERROR "fst.h: ${what} was not found; check the shim")
    endif()
    set(${text_var} "${replaced}" PARENT_SCOPE)
endfunction()

function(brindlemorrow_make_vst2_shim out_dir)
    find_path(FST_INCLUDE_DIR fst/fst.h
              HINTS /usr/include/pluginterfaces
              PATHS ${CMAKE_FIND_ROOT_PATH}
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT FST_INCLUDE_DIR)
        message(FATAL_ERROR "fst.h not found: install Debian's fst-dev package")
    endif()

    file(READ "${FST_INCLUDE_DIR}/fst/fst.h" fst_source)
    set(patched "${fst_source}")
    brindlemorrow_patch_fst(patched "t_fstSpeakerProperties speakers[];" "t_fstSpeakerProperties speakers[8];"
                            "the speaker array declaration")

    # Pin properties end in reserved space after the short label in the record that hosts and
    # plug-ins exchange; fst leaves it out, and JUCE writes the terminating zero of a full-length
    # short label one byte past fst's end of the record.
    brindlemorrow_patch_fst(patched "char shortLabel[8];\n}" "char shortLabel[8]; char future[48];\n}"
                            "the pin properties declaration")

    # JUCE passes its pointer-sized integer (long long on 64-bit systems, int on 32-bit ones, as in the
    # original interface) wherever the interface has one, and its callbacks are declared with it; fst
    # uses long on Linux. Same size, but a different type, so every call through the callback and
    # dispatcher pointers would be made through a mismatched function type.
    brindlemorrow_patch_fst(patched
        "#if defined(_WIN32) && (defined(__x86_64__) || defined (_M_X64))\ntypedef long long t_fstPtrInt;\n#else\ntypedef long t_fstPtrInt;\n#endif"
        "#if defined(__LP64__) || defined(_WIN64)\ntypedef long long t_fstPtrInt;\n#else\ntypedef int t_fstPtrInt;\n#endif"
        "the pointer-sized integer declaration")

    # fst marks undocumented names with #warning; they say nothing about this project's code.
    string(REGEX REPLACE "\n# *warning[^\n]*" "\n" patched "${patched}")

    set(shim "${out_dir}/pluginterfaces/vst2.x")
    file(MAKE_DIRECTORY "${shim}")
    file(WRITE "${shim}/fst.h" "${patched}")
    foreach(header aeffect.h aeffectx.h)
        file(WRITE "${shim}/${header}" "#pragma once\n#define FST2VST 1\n#include \"fst.h\"\n")
    endforeach()
endfunction()

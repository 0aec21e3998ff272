# JUCE includes the VST 2 interface as "pluginterfaces/vst2.x/aeffect(x).h". Debian's clean-room fst
# headers provide that interface; this generates a small include tree that maps the expected paths
# onto a private copy of fst.h.
#
# fst declares VstSpeakerArrangement::speakers as a flexible array, but JUCE sizes speaker
# arrangements as if the struct held eight entries (sizeof plus (n - 8) extra), so with the
# flexible array every stereo arrangement is written past its allocation. The copy gives the array
# its eight entries, restores the reserved tail of the pin properties record and gives the
# pointer-sized integer JUCE's type (below).
function(brindlemorrow_make_vst2_shim out_dir)
    find_path(FST_INCLUDE_DIR fst/fst.h
              HINTS /usr/include/pluginterfaces
              PATHS ${CMAKE_FIND_ROOT_PATH}
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT FST_INCLUDE_DIR)
        message(FATAL_ERROR "fst.h not found: install Debian's fst-dev package")
    endif()

    file(READ "${FST_INCLUDE_DIR}/fst/fst.h" fst_source)
    string(REPLACE "t_fstSpeakerProperties speakers[];" "t_fstSpeakerProperties speakers[8];"
           patched "${fst_source}")
    if(patched STREQUAL fst_source)
        message(FATAL_ERROR "fst.h: the speaker array declaration was not found; check the shim")
    endif()

    # Pin properties end in reserved space after the short label in the record that hosts and
    # plug-ins exchange; fst leaves it out, and JUCE writes the terminating zero of a full-length
    # short label one byte past fst's end of the record.
    set(before "${patched}")
    string(REPLACE "char shortLabel[8];\n}" "char shortLabel[8];\n  char future[48];\n}" patched "${patched}")
    if(patched STREQUAL before)
        message(FATAL_ERROR "fst.h: the pin properties declaration was not found; check the shim")
    endif()

    # JUCE passes its pointer-sized integer (long long on 64-bit systems, int on 32-bit ones, as in the
    # original interface) wherever the interface has one, and its callbacks are declared with it; fst
    # uses long on Linux. Same size, but a different type, so every call through the callback and
    # dispatcher pointers would be made through a mismatched function type.
    set(before "${patched}")
    string(REPLACE "#else\ntypedef long t_fstPtrInt;\n#endif"
                   "#elif defined(__LP64__) || defined(_WIN64)\ntypedef long long t_fstPtrInt;\n#else\ntypedef int t_fstPtrInt;\n#endif"
                   patched "${patched}")
    if(patched STREQUAL before)
        message(FATAL_ERROR "fst.h: the pointer-sized integer declaration was not found; check the shim")
    endif()

    # fst marks undocumented names with #warning; they say nothing about this project's code.
    string(REGEX REPLACE "\n# *warning[^\n]*" "\n" patched "${patched}")

    set(shim "${out_dir}/pluginterfaces/vst2.x")
    file(MAKE_DIRECTORY "${shim}")
    file(WRITE "${shim}/fst.h" "${patched}")
    foreach(header aeffect.h aeffectx.h)
        file(WRITE "${shim}/${header}" "#pragma once\n#define FST2VST 1\n#include \"fst.h\"\n")
    endforeach()
endfunction()

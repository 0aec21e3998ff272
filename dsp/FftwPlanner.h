#pragma once

#include <fftw3.h>

/** FFTW's planner is one per process, shared with every other user of the library in the host (other
    plug-ins among them), which may plan on any thread at any time. FFTW's own planner lock, switched on
    here once, serialises every plan made or destroyed through the library, theirs as well as ours; call
    this before making a plan. Running a plan needs no lock. */
inline void makeFftwPlannerThreadSafe()
{
    static const bool madeSafe = []
    {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
        return true;
    }();
    static_cast<void>(madeSafe);
}

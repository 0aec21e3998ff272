#pragma once

#include <mutex>

/** FFTW's planner keeps global state, so every plan of ours is made and destroyed under this one lock,
    whichever instance prepares on whichever thread. Only preparation takes it, never processing. */
inline std::mutex& fftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}

// Counts heap allocations at the C allocator, so that operator new, JUCE's HeapBlock (malloc and
// realloc) and everything else in the process, loaded plug-ins included, are seen alike. A program
// that links this file counts, on each thread, the allocations made while a ScopedAllocationCounter
// is alive there.
//
// An ordinary build counts at the program's own front to the allocator (AllocatorFront.cpp). A
// sanitizer owns the allocator itself, so there the sanitizer's allocation hook does the counting.

#include "support/AllocationCounting.h"

#include "AllocatorFront.h"

#include <cstddef>

#ifdef BRINDLEMORROW_SANITIZED_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif

namespace
{
thread_local long allocations = 0;
thread_local int activeCounters = 0;
thread_local void (*observer)() = nullptr;
thread_local bool observing = false;

void noteAllocation() noexcept
{
    if (activeCounters == 0 || observing)
        return;
    ++allocations;
    if (observer != nullptr)
    {
        // Whatever the observer allocates itself is neither counted nor observed.
        observing = true;
        observer();
        observing = false;
    }
}

#ifdef BRINDLEMORROW_SANITIZED_ALLOCATOR
void onMalloc(const volatile void*, std::size_t) noexcept
{
    noteAllocation();
}

void onFree(const volatile void*) noexcept {}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#else
[[maybe_unused]] const bool hookInstalled = (allocatorfront::setAllocationHook(noteAllocation), true);
#endif
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter() : start(allocations)
{
    ++activeCounters;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    --activeCounters;
}

long ScopedAllocationCounter::count() const
{
    return allocations - start;
}

void setAllocationObserver(void (*observerToUse)())
{
    observer = observerToUse;
}

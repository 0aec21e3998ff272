// Global operator new replacement for the whole test binary: forwards to malloc and, while a
// ScopedAllocationCounter is alive on the thread, counts the calls.

#include "support/AllocationCounting.h"

#include <cstdlib>
#include <new>

namespace
{
// Kept per thread, so allocations made on other threads never reach a counter living on this one.
thread_local long allocations = 0;
// Counts live counters rather than holding a flag, so nested counters all keep counting until the
// outermost one ends.
thread_local int activeCounters = 0;

void* allocate(std::size_t size)
{
    if (activeCounters > 0)
        ++allocations;
    // A zero-byte request still asks malloc for one byte, so each zero-size new gets a usable
    // pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (activeCounters > 0)
        ++allocations;
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc needs a size that is a multiple of the alignment. For example, 100 bytes at 64
    // rounds up to 128, and 0 becomes 64.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Snapshots the thread's running total, so count reports only what was allocated after this point.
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

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

// Every delete form calls free, which matches both malloc and aligned_alloc used above.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

#pragma once

// Counts heap allocations made on the calling thread while an instance is alive; a program feeds it by
// linking support/AllocationCounting.cpp, which watches the C allocator (operator new included).
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    ScopedAllocationCounter(const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator=(const ScopedAllocationCounter&) = delete;

    /** Allocations on this thread since construction. */
    long count() const;

private:
    long start;
};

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

/** Has `observerToUse` called on this thread for each allocation that a ScopedAllocationCounter counts
    (null for none), for instance to look at the stack that allocates. */
void setAllocationObserver(void (*observerToUse)());

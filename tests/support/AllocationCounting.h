#pragma once

// Counts heap allocations made on the calling thread while an instance is alive; the test binary
// replaces the global operator new to feed it.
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

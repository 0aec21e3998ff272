// The allocation counter that the real-time tests rely on sees what the C allocator hands out, on the
// counting thread only: a counter that saw nothing would pass every one of them.

#include "support/AllocationCounting.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>
#include <thread>

TEST(AllocationCounting, SeesTheCAllocatorOperatorNewAndJuceOnTheCountingThreadOnly)
{
    ScopedAllocationCounter counter;
    void* volatile block = std::malloc(64); // volatile: the call may not be left out
    std::free(block);
    auto object = std::make_unique<juce::String>("counted");
    juce::HeapBlock<float> samples(1000);
    const auto here = counter.count();
    EXPECT_GE(here, 3);

    constexpr int elsewhere = 100;
    std::thread(
        []
        {
            for (int i = 0; i < elsewhere; ++i)
            {
                void* volatile other = std::malloc(64);
                std::free(other);
            }
        })
        .join();
    // Making the thread allocates here; what it allocates itself is not counted.
    EXPECT_LT(counter.count() - here, elsewhere);
}

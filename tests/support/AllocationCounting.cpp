// Counts heap allocations at the C allocator, so that operator new, JUCE's HeapBlock (malloc and
// realloc) and everything else in the process, loaded plug-ins included, are seen alike. A program
// that links this file counts, on each thread, the allocations made while a ScopedAllocationCounter
// is alive there.
//
// An ordinary build puts its own malloc family in front of glibc's (a loaded library's calls bind to
// the executable's definitions). A sanitizer owns the allocator itself, so there the sanitizer's
// allocation hook does the counting.

#include "support/AllocationCounting.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h> // glibc's declarations of the functions defined below, memalign among them

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRINDLEMORROW_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRINDLEMORROW_SANITIZED_ALLOCATOR 1
#endif
#endif

#if BRINDLEMORROW_SANITIZED_ALLOCATOR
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

#if BRINDLEMORROW_SANITIZED_ALLOCATOR
void onMalloc(const volatile void*, std::size_t) noexcept
{
    noteAllocation();
}

void onFree(const volatile void*) noexcept {}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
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

#if !BRINDLEMORROW_SANITIZED_ALLOCATOR
// glibc's allocator under its exported internal names; free, malloc_usable_size and the rest stay
// glibc's own and work on these blocks unchanged.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

extern "C" void* malloc(std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc(p, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    noteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
#endif

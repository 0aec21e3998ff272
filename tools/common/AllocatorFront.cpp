#include "AllocatorFront.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#if defined(__linux__) && !defined(BRINDLEMORROW_SANITIZED_ALLOCATOR)
#define BRINDLEMORROW_ALLOCATOR_FRONT 1
#endif

#ifdef BRINDLEMORROW_ALLOCATOR_FRONT
#include <malloc.h> // glibc's declarations of the functions defined below, memalign among them
#endif

namespace
{
void (*allocationHook)() noexcept = nullptr;
void (*failureHook)() noexcept = nullptr;
} // namespace

namespace allocatorfront
{
bool isInFront() noexcept
{
#ifdef BRINDLEMORROW_ALLOCATOR_FRONT
    return true;
#else
    return false;
#endif
}

void setAllocationHook(void (*hook)() noexcept) noexcept
{
    allocationHook = hook;
}

void setFailureHook(void (*hook)() noexcept) noexcept
{
    failureHook = hook;
}
} // namespace allocatorfront

#ifdef BRINDLEMORROW_ALLOCATOR_FRONT
namespace
{
void noteAllocation() noexcept
{
    if (allocationHook != nullptr)
        allocationHook();
}

/** The block, or the failure hook's say when there was no memory for it. */
void* checked(void* block) noexcept
{
    if (block == nullptr && errno == ENOMEM && failureHook != nullptr)
        failureHook();
    return block;
}
} // namespace

// glibc's allocator under its exported internal names; free, malloc_usable_size and the rest stay
// glibc's own and work on these blocks unchanged.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

extern "C" void* malloc(std::size_t size) noexcept
{
    noteAllocation();
    return checked(__libc_malloc(size));
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return checked(__libc_calloc(count, size));
}

extern "C" void* realloc(void* p, std::size_t size) noexcept
{
    noteAllocation();
    // A size of 0 frees the block and gives null back.
    return size == 0 ? __libc_realloc(p, size) : checked(__libc_realloc(p, size));
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return checked(__libc_memalign(alignment, size));
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return checked(__libc_memalign(alignment, size));
}

extern "C" int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    noteAllocation();
    void* p = checked(__libc_memalign(alignment, size));
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
#endif

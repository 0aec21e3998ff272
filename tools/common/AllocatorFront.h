#pragma once

// The C allocator's front door in the tools' and tests' programs. In an ordinary Linux build the
// program puts its own malloc family in front of glibc's, and a loaded plug-in's calls bind to it
// too, so that every allocation in the process passes here: to be counted, and so that a request that
// finds no memory is never handed back as a null pointer that JUCE's containers would write through.
// A sanitizer owns the allocator itself; there nothing passes here.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRINDLEMORROW_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRINDLEMORROW_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace allocatorfront
{
/** Whether allocations pass here in this build. */
bool isInFront() noexcept;

/** Called on the allocating thread before each allocation; null for none. Set before threads start. */
void setAllocationHook(void (*hook)() noexcept) noexcept;

/** Called on the allocating thread when a request finds no memory, instead of returning null; it
    must not return. Null (the default) hands the null pointer back as glibc does. Set before threads
    start. */
void setFailureHook(void (*hook)() noexcept) noexcept;
} // namespace allocatorfront

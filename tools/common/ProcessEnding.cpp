#include "ProcessEnding.h"

#include "AllocatorFront.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

namespace toolsupport
{
namespace
{
UnfinishedOutput* enrolled = nullptr;
std::string tool, outOfMemoryLine = "out of memory\n";
std::terminate_handler previousTerminate = nullptr;

void say(const std::string& line) noexcept
{
#if defined(_WIN32)
    static_cast<void>(_write(2, line.data(), static_cast<unsigned int>(line.size())));
#else
    static_cast<void>(::write(2, line.data(), line.size()));
#endif
}

void removeNewFile(const UnfinishedOutput& output) noexcept
{
    if (output.newFile.empty())
        return;
#if defined(_WIN32)
    DeleteFileW(output.newFile.c_str()); // made to allow it while it is still open
#else
    ::unlink(output.newFile.c_str());
#endif
}

/** Removes every unfinished output's new file, with its line when asked; endingLock() held. */
void abandonAll(bool sayWhatWasLeft) noexcept
{
    for (auto* output = enrolled; output != nullptr; output = output->next)
    {
        removeNewFile(*output);
        if (sayWhatWasLeft)
            say(output->dataWentOut.load() ? output->interruptedAfterData : output->interruptedBeforeData);
    }
}

/** Ends the process where memory ran out, on the thread that asked for it. */
[[noreturn]] void endForLackOfMemory() noexcept
{
    endingLock().lock();
    abandonAll(false);
    say(outOfMemoryLine);
    std::_Exit(1);
}

/** Ends the process when nothing caught an exception: out of memory with its line and exit code 1,
    anything else as the runtime would, both without leaving a new file behind. */
[[noreturn]] void onTerminate()
{
    bool outOfMemory = false;
    if (const auto exception = std::current_exception())
    {
        try
        {
            std::rethrow_exception(exception);
        }
        catch (const std::bad_alloc&)
        {
            outOfMemory = true;
        }
        catch (const std::system_error& error)
        {
            // A thread that cannot be made for want of memory for its stack.
            outOfMemory = error.code() == std::errc::resource_unavailable_try_again ||
                          error.code() == std::errc::not_enough_memory;
        }
        catch (...)
        {
        }
    }
    if (outOfMemory)
        endForLackOfMemory();
    endingLock().lock();
    abandonAll(false);
    if (previousTerminate != nullptr)
        previousTerminate();
    std::abort();
}

#if defined(_WIN32)
BOOL WINAPI onConsoleControl(DWORD) noexcept
{
    endingLock().lock();
    abandonAll(true);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}
#else
/** Takes the stopping signals for the whole process, one at a time, and ends it by the first. */
[[noreturn]] void takeSignals(sigset_t signals) noexcept
{
    int signal = 0;
    while (::sigwait(&signals, &signal) != 0)
    {
    }
    endingLock().lock();
    abandonAll(true);
    // Ended by the signal itself, so that a shell or a parent sees it as such.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}
#endif
} // namespace

std::mutex& endingLock()
{
    // Never destroyed: an ending may come while the process exits.
    static auto* lock = new std::mutex;
    return *lock;
}

void enrol(UnfinishedOutput& output) noexcept
{
    output.next = enrolled;
    enrolled = &output;
}

void withdraw(UnfinishedOutput& output) noexcept
{
    for (auto** link = &enrolled; *link != nullptr; link = &(*link)->next)
        if (*link == &output)
        {
            *link = output.next;
            return;
        }
}

const std::string& toolName()
{
    return tool;
}

void abandon(UnfinishedOutput& output) noexcept
{
    removeNewFile(output);
    output.newFile.clear(); // keeps its memory: nothing here allocates
    withdraw(output);
}

void prepareProcess(const char* name)
{
    tool = name;
    outOfMemoryLine = tool + ": out of memory\n";
    endingLock();
    previousTerminate = std::set_terminate(onTerminate);
    // JUCE's containers would write through the null pointer of a failed allocation.
    allocatorfront::setFailureHook(endForLackOfMemory);
#if defined(_WIN32)
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, nullptr);

    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&stopping, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    std::thread(takeSignals, stopping).detach();
#endif
}
} // namespace toolsupport

#pragma once

// How the command-line tools' processes end when they are stopped from outside (SIGINT, SIGTERM,
// SIGHUP; Ctrl-C on Windows) or run out of memory: never with an output half made.

#include <atomic>
#include <mutex>
#include <string>

namespace toolsupport
{
/** Sets the process up as the tools need it. Called first in main, before any thread exists, so that
    every thread inherits it: SIGINT, SIGTERM and SIGHUP (those not ignored from the start, as nohup
    ignores SIGHUP) are held back in every thread and taken by one thread of their own, which removes
    the new files of unfinished outputs, says in one line what that left of each and ends the process
    by the signal; a file-size limit fails the write (EFBIG) instead of ending the process; running out
    of memory anywhere, even where no one catches it, ends the process with "<tool>: out of memory" and
    exit code 1, unfinished outputs removed. */
void prepareProcess(const char* toolName);

/** The name that prepareProcess was given, with which the tool's lines begin. */
const std::string& toolName();

/** An output that an ending must not leave half made. Enrolled and withdrawn with endingLock() held,
    which an ending takes first and never gives back: an operation done under the lock (making the new
    file, renaming it over the old one) has then either happened or not, for the whole process. */
struct UnfinishedOutput
{
#if defined(_WIN32)
    std::wstring newFile;
#else
    std::string newFile;
#endif
    // Its lines for an interruption: before and after its first bytes went out.
    std::string interruptedBeforeData, interruptedAfterData;
    std::atomic<bool> dataWentOut{false};
    UnfinishedOutput* next = nullptr;
};

/** The lock that endings take; held only around calls that cannot allocate or throw. */
std::mutex& endingLock();

/** Puts the output among those an ending cleans up; endingLock() must be held. */
void enrol(UnfinishedOutput& output) noexcept;

/** Takes the output out again; endingLock() must be held. */
void withdraw(UnfinishedOutput& output) noexcept;

/** Removes the output's new file, if it has one, forgets it and takes the output out; endingLock() must
    be held. */
void abandon(UnfinishedOutput& output) noexcept;
} // namespace toolsupport

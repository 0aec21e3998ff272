/*
 * Checks a path given on the command line before it is read, and reads it with a size cap, turning
 * system errors into short messages. Each platform supplies the same helpers for status, access,
 * file-type tests and a description of non-files, so checkInput runs one sequence: stat, refuse
 * folders or a slash-ended name that is no folder, refuse non-regular files unless read once, then
 * test access. readAtMost reads in 64 KiB chunks and stops as soon as the total would pass the
 * limit.
 */
#include "InputFile.h"

#include "CommandLine.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace toolsupport
{
namespace
{
juce::Result errnoFailure(int error)
{
    // ENOENT gets its own wording, and every other code takes the system's text.
    return juce::Result::fail(error == ENOENT ? juce::String("no such file") : juce::String(std::strerror(error)));
}

#if JUCE_WINDOWS
using Status = struct _stat64;

int statusOf(const juce::File& file, bool folder, Status& status)
{
    juce::ignoreUnused(folder); // a slash at the end makes no difference to _wstat64
    return _wstat64(file.getFullPathName().toWideCharPointer(), &status);
}

int checkAccess(const juce::File& file, bool folder)
{
    // Mode 4 asks for read permission, while a folder is only tested for existence with mode 0.
    return _waccess(file.getFullPathName().toWideCharPointer(), folder ? 0 : 4);
}

juce::String whatElse(const Status&)
{
    return "is no file";
}

bool isRegular(const Status& status)
{
    return (status.st_mode & _S_IFREG) != 0;
}

bool isFolder(const Status& status)
{
    return (status.st_mode & _S_IFDIR) != 0;
}
#else
using Status = struct stat;

/** The path as the system takes it: a slash at the end asks for a folder. */
std::string native(const juce::File& file, bool folder)
{
    return file.getFullPathName().toStdString() + (folder ? "/" : "");
}

int statusOf(const juce::File& file, bool folder, Status& status)
{
    return ::stat(native(file, folder).c_str(), &status);
}

int checkAccess(const juce::File& file, bool folder)
{
    // A folder must be readable and searchable, and AT_EACCESS tests with the effective user and
    // group IDs rather than the real ones.
    return ::faccessat(AT_FDCWD, native(file, folder).c_str(), folder ? R_OK | X_OK : R_OK, AT_EACCESS);
}

juce::String whatElse(const Status& status)
{
    return juce::String("is ") + (S_ISFIFO(status.st_mode)   ? "a pipe"
                                  : S_ISSOCK(status.st_mode) ? "a socket"
                                                             : "a device");
}

bool isRegular(const Status& status)
{
    return S_ISREG(status.st_mode);
}

bool isFolder(const Status& status)
{
    return S_ISDIR(status.st_mode);
}
#endif
} // namespace

bool namesFolder(const juce::String& path)
{
#if JUCE_WINDOWS
    if (path.endsWithChar('\\'))
        return true;
#endif
    return path.endsWithChar('/');
}

juce::Result checkInput(const juce::String& path, Reading reading, const juce::String& what)
{
    const auto file = commandline::file(path.toStdString());
    const bool folderNamed = namesFolder(path);
    Status status;
    // The trailing slash is kept in the POSIX path, so a slash after a file's name already fails
    // here with ENOTDIR.
    if (statusOf(file, folderNamed, status) != 0)
        return errnoFailure(errno);
    const bool folder = isFolder(status);
    if (folder && reading != Reading::fileOrFolder)
        return juce::Result::fail("is a directory");
    // On Windows _wstat64 ignores the slash, so a file named with a trailing slash is caught here
    // instead.
    if (!folder && folderNamed)
        return errnoFailure(ENOTDIR);
    // A pipe, socket or device passes only for Reading::once, and a folder was already allowed or
    // refused above.
    if (!folder && !isRegular(status) && reading != Reading::once)
        return juce::Result::fail(whatElse(status) + ", from which " + what + " cannot be read: give a file");
    if (checkAccess(file, folder) != 0)
        return errnoFailure(errno);
    return juce::Result::ok();
}

juce::Result readAtMost(const juce::String& path, size_t limit, const juce::String& what, juce::MemoryBlock& bytes)
{
    const auto tooLong = [&]
    { return juce::Result::fail("is longer than " + what + " can be: more than " + juce::String(limit) + " bytes"); };
    const auto file = commandline::file(path.toStdString());
    // A regular file larger than the limit is refused before opening, while other kinds are
    // measured as they are read.
    if (file.existsAsFile() && file.getSize() > static_cast<juce::int64>(limit))
        return tooLong();
    juce::FileInputStream in(file);
    if (in.failedToOpen())
        return in.getStatus();

    // A pipe or a device tells no length beforehand: read until it ends or gives too much.
    bytes.reset();
    constexpr size_t block = 1 << 16;
    char chunk[block];
    for (;;)
    {
        const int count = in.read(chunk, static_cast<int>(block));
        if (count <= 0)
            return in.getStatus(); // its end, or why it could not be read
        // With a limit of 100000, 65536 bytes held and another 65536 read give 131072, which is
        // over the limit, so it fails before appending.
        if (bytes.getSize() + static_cast<size_t>(count) > limit)
            return tooLong();
        bytes.append(chunk, static_cast<size_t>(count));
    }
}
} // namespace toolsupport

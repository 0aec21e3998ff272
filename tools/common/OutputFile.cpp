#include "OutputFile.h"

#include "CommandLine.h"
#include "InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#if JUCE_WINDOWS
#include "SystemError.h"

#include <io.h>
#else
#include <climits>
#include <cstdlib>
#include <unistd.h>
#endif

namespace toolsupport
{
namespace
{
constexpr size_t bufferSize = size_t{1} << 18;

juce::Result errnoFailure(int error)
{
    return juce::Result::fail(std::strerror(error));
}

/** A name for the new contents beside the file they will replace: hidden, and marked as unfinished. */
juce::String temporaryName(const juce::String& finalName)
{
    // A few letters of the final name say whose it is; the whole might pass the longest name allowed.
    return "." + finalName.substring(0, 40) + ".partial-" +
           juce::String::toHexString(juce::Random::getSystemRandom().nextInt()).paddedLeft('0', 8);
}

/** Where a path leads. */
enum class Kind
{
    newFile,     // nothing there yet
    regularFile, // to be replaced
    through,     // a device, a named pipe or a socket
    descriptor   // one of this process's open descriptors (/dev/stdout, /dev/fd/N)
};

// Each platform gives the file operations below, on its own kind of path (NativePath), and a
// Destination: where a path leads, with its kind, its folder and name, and the path to write.
} // namespace

#if JUCE_WINDOWS
namespace
{
using NativePath = std::wstring;

NativePath native(const juce::File& file)
{
    return file.getFullPathName().toWideCharPointer();
}

juce::Result systemFailure(DWORD error)
{
    return juce::Result::fail(systemErrorText(error));
}

struct Destination
{
    Kind kind = Kind::newFile;
    juce::File file;
    DWORD attributes = 0;

    NativePath path() const { return native(file); }
    juce::String folderName() const { return file.getParentDirectory().getFullPathName(); }
    juce::String name() const { return file.getFileName(); }
    NativePath sibling(const juce::String& name) const { return native(file.getSiblingFile(name)); }
};

/** What is at the path, as Windows opens it: the devices (NUL, CON, a pipe) are no files. */
juce::Result resolve(const juce::File& file, Destination& destination)
{
    destination.file = file;
    const auto handle = CreateFileW(destination.path().c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND || (error == ERROR_FILE_NOT_FOUND && !file.getParentDirectory().isDirectory()))
            return juce::Result::fail("there is no folder " + destination.folderName());
        if (error != ERROR_FILE_NOT_FOUND)
            return systemFailure(error);
        destination.kind = Kind::newFile;
        return juce::Result::ok();
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    const bool described = disk && GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!disk)
    {
        destination.kind = Kind::through;
        return juce::Result::ok();
    }
    if (!described)
        return systemFailure(GetLastError());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return juce::Result::fail("is a directory");
    destination.kind = Kind::regularFile;
    destination.attributes = information.dwFileAttributes;
    return juce::Result::ok();
}

/** Whether the file may be replaced as the shell's redirection would write it. */
juce::Result checkReplaceable(const Destination& destination)
{
    if ((destination.attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return juce::Result::fail("may not be written: it is read-only");
    return juce::Result::ok();
}

int openThrough(const Destination& destination)
{
    return _wopen(destination.path().c_str(), _O_WRONLY | _O_BINARY);
}

/** A new file that may be removed while it is still open, so that an ending removes it at once. */
int createExclusive(const NativePath& path)
{
    const auto handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
                : error == ERROR_ACCESS_DENIED                            ? EACCES
                                                                          : EIO;
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0)
        CloseHandle(handle);
    return descriptor;
}

juce::Result keepOwnerAndMode(int, const Destination&)
{
    return juce::Result::ok(); // a new file in the folder takes the folder's permissions
}

long writeSome(int descriptor, const char* data, size_t size)
{
    // _write takes an unsigned int count.
    return _write(descriptor, data, static_cast<unsigned int>(juce::jmin(size, size_t{1} << 30)));
}

int syncFile(int descriptor)
{
    return _commit(descriptor);
}

int closeFile(int descriptor)
{
    return _close(descriptor);
}

/** 0, or the system's error code. */
int renameOver(const NativePath& from, const NativePath& to) noexcept
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return 0;
    return static_cast<int>(GetLastError());
}

juce::Result renameFailure(int error)
{
    return systemFailure(static_cast<DWORD>(error));
}
} // namespace
#else
namespace
{
using NativePath = std::string;

struct Destination
{
    Kind kind = Kind::newFile;
    std::string folder, fileName;
    struct stat status = {};
    int descriptor = -1;

    NativePath path() const { return sibling(fileName); }
    juce::String folderName() const { return juce::String::fromUTF8(folder.c_str()); }
    juce::String name() const { return juce::String::fromUTF8(fileName.c_str()); }
    NativePath sibling(const juce::String& name) const { return sibling(name.toStdString()); }
    NativePath sibling(const std::string& name) const { return (folder == "/" ? "" : folder) + "/" + name; }
};

/** Follows the path's links; a path through /proc/<this process>/fd names one of its descriptors. */
juce::Result resolve(const juce::File& file, Destination& destination)
{
    std::string path = file.getFullPathName().toStdString();
    const auto ownDescriptors = "/proc/" + std::to_string(::getpid()) + "/fd";
    for (int link = 0; link < 40; ++link)
    {
        // The folder with its own links resolved, so that a link's relative target is read against the
        // folder that really holds it, and /dev/fd/N shows as a descriptor.
        const auto slash = path.find_last_of('/');
        const auto folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        destination.fileName = path.substr(slash + 1);
        char resolved[PATH_MAX];
        if (::realpath(folder.c_str(), resolved) == nullptr)
            return errno == ENOENT || errno == ENOTDIR
                       ? juce::Result::fail("there is no folder " + juce::String::fromUTF8(folder.c_str()))
                       : errnoFailure(errno);
        destination.folder = resolved;

        if (destination.folder == ownDescriptors &&
            destination.fileName.find_first_not_of("0123456789") == std::string::npos)
        {
            destination.kind = Kind::descriptor;
            destination.descriptor = std::atoi(destination.fileName.c_str());
            return juce::Result::ok();
        }

        path = destination.path();
        if (::lstat(path.c_str(), &destination.status) != 0)
        {
            if (errno != ENOENT)
                return errnoFailure(errno);
            destination.kind = Kind::newFile;
            return juce::Result::ok();
        }
        if (S_ISLNK(destination.status.st_mode))
        {
            char target[PATH_MAX];
            const auto length = ::readlink(path.c_str(), target, sizeof(target) - 1);
            if (length < 0)
                return errnoFailure(errno);
            const std::string linked(target, static_cast<size_t>(length));
            path = linked.front() == '/' ? linked : destination.sibling(linked);
            continue;
        }
        if (S_ISDIR(destination.status.st_mode))
            return juce::Result::fail("is a directory");
        destination.kind = S_ISREG(destination.status.st_mode) ? Kind::regularFile : Kind::through;
        return juce::Result::ok();
    }
    return errnoFailure(ELOOP);
}

/** Whether the user may replace the file: as the shell's redirection would find, they may write it
    (root always may), and a sticky folder lets only the file's or the folder's owner (or root) rename
    a file over it. */
juce::Result checkReplaceable(const Destination& destination)
{
    const auto path = destination.path();
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return juce::Result::fail("may not be written: " + juce::String(std::strerror(errno)));
    struct stat folder;
    const auto user = ::geteuid();
    if (::stat(destination.folder.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && user != 0 &&
        destination.status.st_uid != user && folder.st_uid != user)
        return juce::Result::fail("may not be replaced: it is another user's file in the sticky folder " +
                                  destination.folderName() + ": " + juce::String(std::strerror(EPERM)));
    return juce::Result::ok();
}

int openThrough(const Destination& destination)
{
    if (destination.kind == Kind::descriptor)
        return ::fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 0);
    return ::open(destination.path().c_str(), O_WRONLY | O_CLOEXEC);
}

int createExclusive(const NativePath& path)
{
    // As any new file is made (0666 less the umask).
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

juce::Result keepOwnerAndMode(int descriptor, const Destination& destination)
{
    const auto& old = destination.status;
    // Only a privileged user can give the file to its old owner; anyone else makes it theirs.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
        static_cast<void>(::fchown(descriptor, old.st_uid, old.st_gid));
    return ::fchmod(descriptor, old.st_mode & 07777) == 0 ? juce::Result::ok() : errnoFailure(errno);
}

long writeSome(int descriptor, const char* data, size_t size)
{
    return static_cast<long>(::write(descriptor, data, size));
}

int syncFile(int descriptor)
{
    return ::fsync(descriptor);
}

int closeFile(int descriptor)
{
    return ::close(descriptor);
}

/** 0, or the system's error code. */
int renameOver(const NativePath& from, const NativePath& to) noexcept
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

juce::Result renameFailure(int error)
{
    return errnoFailure(error);
}
} // namespace
#endif

struct OutputFile::Target
{
    juce::String name;
    int descriptor = -1;
    bool replacing = false, existed = false;
    NativePath final;
    UnfinishedOutput unfinished;

    /** What a failure leaves at the path. */
    juce::String outcome() const
    {
        if (replacing)
            return existed ? "left as it was" : "not written";
        return unfinished.dataWentOut.load() ? "cut off" : "not written";
    }

    void prepareInterruptedLines()
    {
        const auto line = [this](const juce::String& outcomeText)
        { return (juce::String(toolName()) + ": interrupted: " + name + " " + outcomeText + "\n").toStdString(); };
        unfinished.interruptedBeforeData = line(outcome());
        unfinished.interruptedAfterData = replacing ? unfinished.interruptedBeforeData : line("cut off");
    }

    juce::Result open(const juce::String& path)
    {
        // A name that ends in a slash names a folder, never a file to write.
        const auto file = commandline::file(path.toStdString());
        if (namesFolder(path))
            return juce::Result::fail(file.isDirectory() ? "is a directory" : "Not a directory");
        Destination destination;
        const auto resolved = resolve(file, destination);
        if (resolved.failed())
            return resolved;
        if (destination.kind == Kind::through || destination.kind == Kind::descriptor)
        {
            prepareInterruptedLines();
            descriptor = openThrough(destination);
            if (descriptor < 0)
                return errnoFailure(errno);
            const std::lock_guard<std::mutex> held(endingLock());
            enrol(unfinished);
            return juce::Result::ok();
        }

        existed = destination.kind == Kind::regularFile;
        if (existed)
            if (const auto replaceable = checkReplaceable(destination); replaceable.failed())
                return replaceable;
        final = destination.path();
        replacing = true;
        prepareInterruptedLines();
        for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
        {
            unfinished.newFile = destination.sibling(temporaryName(destination.name()));
            int createError = 0;
            {
                // An ending finds the new file either not yet made or made and enrolled.
                const std::lock_guard<std::mutex> held(endingLock());
                descriptor = createExclusive(unfinished.newFile);
                createError = errno;
                if (descriptor >= 0)
                    enrol(unfinished);
            }
            if (descriptor < 0 && createError != EEXIST)
                return juce::Result::fail("its folder " + destination.folderName() +
                                          " takes no new file: " + juce::String(std::strerror(createError)));
        }
        if (descriptor < 0)
            return juce::Result::fail("no name was free for its new contents");
        return existed ? keepOwnerAndMode(descriptor, destination) : juce::Result::ok();
    }

    juce::Result complete()
    {
        if (replacing && syncFile(descriptor) != 0)
            return errnoFailure(errno);
        const int closed = closeFile(descriptor);
        descriptor = -1;
        if (closed != 0)
            return errnoFailure(errno);

        int renameError = 0;
        {
            // An ending finds the new file either still unfinished or already in place, never gone.
            const std::lock_guard<std::mutex> held(endingLock());
            renameError = replacing ? renameOver(unfinished.newFile, final) : 0;
            if (renameError == 0)
            {
                withdraw(unfinished);
                unfinished.newFile.clear(); // it is the file now
            }
        }
        return renameError == 0 ? juce::Result::ok() : renameFailure(renameError);
    }

    void discard()
    {
        if (descriptor >= 0)
            closeFile(descriptor);
        descriptor = -1;
        const std::lock_guard<std::mutex> held(endingLock());
        abandon(unfinished);
    }
};

std::unique_ptr<OutputFile> OutputFile::open(const juce::String& path, const juce::String& name)
{
    auto target = std::make_unique<Target>();
    target->name = name;
    const auto opened = target->open(path);
    if (opened.failed())
    {
        target->discard();
        throw commandline::RunError(name + ": " + opened.getErrorMessage());
    }
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(target)));
}

OutputFile::OutputFile(std::unique_ptr<Target> targetToUse) : target(std::move(targetToUse)), buffer(bufferSize)
{
}

OutputFile::~OutputFile()
{
    target->discard();
}

juce::Result OutputFile::flush()
{
    const char* data = buffer.get();
    size_t left = buffered;
    buffered = 0;
    while (left > 0)
    {
        const long written = writeSome(target->descriptor, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errnoFailure(errno) : juce::Result::fail("nothing was written");
        target->unfinished.dataWentOut.store(true);
        data += written;
        left -= static_cast<size_t>(written);
    }
    return juce::Result::ok();
}

juce::Result OutputFile::write(const void* data, size_t size)
{
    if (failed)
        return juce::Result::fail("an earlier write failed");
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const auto count = juce::jmin(size, bufferSize - buffered);
        std::memcpy(buffer.get() + buffered, bytes, count);
        buffered += count;
        bytes += count;
        size -= count;
        if (buffered == bufferSize)
            if (const auto flushed = flush(); flushed.failed())
            {
                failed = true;
                return flushed;
            }
    }
    return juce::Result::ok();
}

void OutputFile::complete(const juce::Result& made)
{
    auto result = made.failed() || !failed ? made : juce::Result::fail("an earlier write failed");
    if (result.wasOk())
        result = flush();
    if (result.wasOk())
        result = target->complete();
    if (result.wasOk())
        return;
    failed = true;
    target->discard();
    throw commandline::RunError(target->name + ": cannot be written: " + result.getErrorMessage() + "; " +
                                target->outcome());
}
} // namespace toolsupport

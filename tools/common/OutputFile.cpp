#include "OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/stat.h>

#if JUCE_WINDOWS
#include <io.h>
#include <system_error>
#include <windows.h>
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

juce::String toolName()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFileNameWithoutExtension();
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

struct Destination
{
    Kind kind = Kind::newFile;
    juce::File file;

    NativePath path() const { return native(file); }
    juce::String folderName() const { return file.getParentDirectory().getFullPathName(); }
    juce::String name() const { return file.getFileName(); }
    NativePath sibling(const juce::String& name) const { return native(file.getSiblingFile(name)); }
};

juce::Result resolve(const juce::File& file, Destination& destination)
{
    destination.file = file;
    struct _stat64 status;
    const bool exists = _wstat64(native(file).c_str(), &status) == 0;
    if (exists && (status.st_mode & _S_IFDIR) != 0)
        return juce::Result::fail("is a directory");
    if (!exists && !file.getParentDirectory().isDirectory())
        return juce::Result::fail("there is no folder " + destination.folderName());
    destination.kind = !exists                              ? Kind::newFile
                       : (status.st_mode & _S_IFREG) != 0 ? Kind::regularFile
                                                          : Kind::through;
    return juce::Result::ok();
}

int openThrough(const Destination& destination)
{
    return _wopen(destination.path().c_str(), _O_WRONLY | _O_BINARY);
}

int createExclusive(const NativePath& path)
{
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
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

juce::Result renameOver(const NativePath& from, const NativePath& to)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return juce::Result::ok();
    return juce::Result::fail(std::system_category().message(static_cast<int>(GetLastError())));
}

void removeFile(const NativePath& path)
{
    _wunlink(path.c_str());
}

/** Signals cannot be held back here; the handler runs on a thread of its own. */
struct SignalsHeld
{
    SignalsHeld() noexcept {}
};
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

juce::Result renameOver(const NativePath& from, const NativePath& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? juce::Result::ok() : errnoFailure(errno);
}

void removeFile(const NativePath& path)
{
    ::unlink(path.c_str());
}

/** Holds SIGINT, SIGTERM and SIGHUP back for as long as it lives. */
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous;
};
} // namespace
#endif

namespace
{
/** What the signal handlers remove while an output is pending: its new file, with the line they print
    about it. One output is written at a time. */
struct PendingFile
{
    NativePath::value_type path[32768];
    int descriptor;
    char line[1024];
    size_t lineLength;
    volatile std::sig_atomic_t armed;
};
PendingFile pending{};

void arm(const NativePath& path, int descriptor, const juce::String& line)
{
    pending.path[path.copy(pending.path, std::size(pending.path) - 1)] = 0;
    pending.descriptor = descriptor;
    const auto bytes = (line + "\n").toStdString();
    pending.lineLength = bytes.copy(pending.line, sizeof(pending.line));
    pending.armed = 1;
}

void removePendingOnSignal(int signal)
{
    if (pending.armed != 0)
    {
        // Windows removes no file that is still open.
        closeFile(pending.descriptor);
        removeFile(pending.path);
        static_cast<void>(writeSome(2, pending.line, pending.lineLength));
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal); // on Linux held back until the handler returns, then it ends the process
}

void installSignalHandlers()
{
    static const bool installed = []
    {
#if JUCE_WINDOWS
        const int signals[] = {SIGINT, SIGTERM};
#else
        const int signals[] = {SIGINT, SIGTERM, SIGHUP};
        // A file-size limit then fails the write (EFBIG) instead of ending the process mid-file.
        std::signal(SIGXFSZ, SIG_IGN);
#endif
        // A signal ignored from the start (as nohup ignores SIGHUP) stays ignored.
        for (const int signal : signals)
            if (std::signal(signal, removePendingOnSignal) == SIG_IGN)
                std::signal(signal, SIG_IGN);
        return true;
    }();
    static_cast<void>(installed);
}
} // namespace

struct OutputFile::Target
{
    juce::String name;
    int descriptor = -1;
    bool replacing = false, existed = false;
    NativePath final, temporary;

    juce::String outcome() const
    {
        if (!replacing)
            return {};
        return existed ? "left as it was" : "not written";
    }

    juce::Result open(const juce::File& file)
    {
        Destination destination;
        const auto resolved = resolve(file, destination);
        if (resolved.failed())
            return resolved;
        if (destination.kind == Kind::through || destination.kind == Kind::descriptor)
        {
            descriptor = openThrough(destination);
            return descriptor >= 0 ? juce::Result::ok() : errnoFailure(errno);
        }

        final = destination.path();
        existed = destination.kind == Kind::regularFile;
        installSignalHandlers();
        // Until the handlers know of the new file, a signal would leave it behind.
        const SignalsHeld held;
        for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
        {
            temporary = destination.sibling(temporaryName(destination.name()));
            descriptor = createExclusive(temporary);
            if (descriptor < 0 && errno != EEXIST)
                return juce::Result::fail("its folder " + destination.folderName() +
                                          " takes no new file: " + juce::String(std::strerror(errno)));
        }
        if (descriptor < 0)
            return juce::Result::fail("no name was free for its new contents");
        replacing = true;
        arm(temporary, descriptor, toolName() + ": interrupted: " + name + " " + outcome());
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
        if (!replacing)
            return juce::Result::ok();

        // A signal now would find the new file either still pending or already in place, never gone.
        const SignalsHeld held;
        const auto renamed = renameOver(temporary, final);
        if (renamed.wasOk())
            pending.armed = 0;
        return renamed;
    }

    void discard()
    {
        if (descriptor >= 0)
            closeFile(descriptor);
        descriptor = -1;
        if (replacing && pending.armed != 0)
        {
            const SignalsHeld held;
            removeFile(temporary);
            pending.armed = 0;
        }
    }
};

std::unique_ptr<OutputFile> OutputFile::open(const juce::File& file, const juce::String& name, juce::String& error)
{
    auto target = std::make_unique<Target>();
    target->name = name;
    const auto opened = target->open(file);
    if (opened.failed())
    {
        target->discard();
        error = name + ": " + opened.getErrorMessage();
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(target)));
}

OutputFile::OutputFile(std::unique_ptr<Target> targetToUse) : target(std::move(targetToUse)), buffer(bufferSize)
{
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::discard()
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
                discard();
                return flushed;
            }
    }
    return juce::Result::ok();
}

juce::Result OutputFile::commit()
{
    if (failed)
        return juce::Result::fail("an earlier write failed");
    auto result = flush();
    if (result.wasOk())
        result = target->complete();
    if (result.failed())
    {
        failed = true;
        discard();
    }
    return result;
}

juce::String OutputFile::describeFailure(const juce::Result& failure) const
{
    const auto outcome = target->outcome();
    return target->name + ": cannot be written: " + failure.getErrorMessage() +
           (outcome.isEmpty() ? juce::String() : "; " + outcome);
}

juce::Result writeWhole(OutputFile& output, const juce::MemoryBlock& bytes)
{
    auto result = output.write(bytes.getData(), bytes.getSize());
    if (result.wasOk())
        result = output.commit();
    return result.wasOk() ? result : juce::Result::fail(output.describeFailure(result));
}

juce::Result writeWhole(const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::String error;
    const auto output = OutputFile::open(file, file.getFullPathName(), error);
    return output != nullptr ? writeWhole(*output, bytes) : juce::Result::fail(error);
}
} // namespace toolsupport

#include "OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#if JUCE_WINDOWS
#include <cwchar>
#include <io.h>
#include <iterator>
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

/** What the signal handlers remove while an output is pending: its new file, with the line they print
    about it. One output is written at a time. */
struct PendingFile
{
#if JUCE_WINDOWS
    wchar_t path[32768];
    int descriptor;
#else
    char path[PATH_MAX + 1];
#endif
    char line[1024];
    size_t lineLength;
    volatile std::sig_atomic_t armed;
};
PendingFile pending{};

/** Where an output stands, on every platform. */
struct OutputState
{
    int descriptor = -1;
    bool replacing = false, existed = false;

    /** See OutputFile::outcomeOfFailure. */
    juce::String outcome() const
    {
        if (!replacing)
            return {};
        return existed ? "left as it was" : "not written";
    }
};

void setPendingLine(const juce::String& text)
{
    const auto bytes = (text + "\n").toStdString();
    pending.lineLength = juce::jmin(bytes.size(), sizeof(pending.line));
    std::memcpy(pending.line, bytes.data(), pending.lineLength);
}
} // namespace

#if JUCE_WINDOWS
namespace
{
void removePendingOnSignal(int signal)
{
    if (pending.armed != 0)
    {
        _close(pending.descriptor);
        _wunlink(pending.path);
        _write(2, pending.line, static_cast<unsigned int>(pending.lineLength));
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installSignalHandlers()
{
    static const bool installed = []
    {
        // A signal ignored from the start stays ignored.
        for (const int signal : {SIGINT, SIGTERM})
            if (std::signal(signal, removePendingOnSignal) == SIG_IGN)
                std::signal(signal, SIG_IGN);
        return true;
    }();
    juce::ignoreUnused(installed);
}

juce::Result lastErrorFailure()
{
    return juce::Result::fail(std::system_category().message(static_cast<int>(GetLastError())));
}
} // namespace

struct OutputFile::Target : OutputState
{
    juce::File final, temporary;

    juce::Result open(const juce::File& file, const juce::String& name)
    {
        struct _stat64 status;
        const bool exists = _wstat64(file.getFullPathName().toWideCharPointer(), &status) == 0;
        if (exists && (status.st_mode & _S_IFDIR) != 0)
            return juce::Result::fail("is a directory");
        if (exists && (status.st_mode & _S_IFREG) == 0)
        {
            descriptor = _wopen(file.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_BINARY);
            return descriptor >= 0 ? juce::Result::ok() : errnoFailure(errno);
        }
        if (!file.getParentDirectory().isDirectory())
            return juce::Result::fail("there is no folder " + file.getParentDirectory().getFullPathName());

        final = file;
        replacing = true;
        existed = exists;
        for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
        {
            temporary = file.getSiblingFile(temporaryName(file.getFileName()));
            descriptor = _wopen(temporary.getFullPathName().toWideCharPointer(),
                                _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
            if (descriptor < 0 && errno != EEXIST)
                return juce::Result::fail("its folder takes no new file: " + juce::String(std::strerror(errno)));
        }
        if (descriptor < 0)
            return juce::Result::fail("no name was free for its new contents");

        const auto widePath = temporary.getFullPathName().toWideCharPointer();
        wcsncpy(pending.path, widePath, std::size(pending.path) - 1);
        pending.descriptor = descriptor;
        setPendingLine(toolName() + ": interrupted: " + name + " " + outcome());
        installSignalHandlers();
        pending.armed = 1;
        return juce::Result::ok();
    }

    long writeSome(const char* data, size_t size)
    {
        // _write takes an unsigned int count.
        const auto count = static_cast<unsigned int>(juce::jmin(size, static_cast<size_t>(1) << 30));
        return _write(descriptor, data, count);
    }

    juce::Result complete()
    {
        if (replacing && _commit(descriptor) != 0)
            return errnoFailure(errno);
        const int closed = _close(descriptor);
        descriptor = -1;
        if (closed != 0)
            return errnoFailure(errno);
        if (!replacing)
            return juce::Result::ok();
        const bool moved = MoveFileExW(temporary.getFullPathName().toWideCharPointer(),
                                       final.getFullPathName().toWideCharPointer(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        const auto result = moved ? juce::Result::ok() : lastErrorFailure();
        if (moved)
            pending.armed = 0;
        return result;
    }

    void discard()
    {
        if (descriptor >= 0)
            _close(descriptor);
        descriptor = -1;
        if (replacing && pending.armed != 0)
        {
            _wunlink(temporary.getFullPathName().toWideCharPointer());
            pending.armed = 0;
        }
    }
};
#else
namespace
{
void removePendingOnSignal(int signal)
{
    if (pending.armed != 0)
    {
        ::unlink(pending.path);
        const auto written = ::write(2, pending.line, pending.lineLength);
        static_cast<void>(written);
    }
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal); // blocked until the handler returns, then ends the process as the signal does
}

void installSignalHandlers()
{
    static const bool installed = []
    {
        struct sigaction removal = {};
        removal.sa_handler = removePendingOnSignal;
        sigemptyset(&removal.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&removal.sa_mask, signal);
        // A signal ignored from the start (as nohup ignores SIGHUP) stays ignored.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        {
            struct sigaction before = {};
            ::sigaction(signal, nullptr, &before);
            if (before.sa_handler != SIG_IGN)
                ::sigaction(signal, &removal, nullptr);
        }
        // A file-size limit then fails the write (EFBIG) instead of ending the process mid-file.
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    static_cast<void>(installed);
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

/** Where a path leads, its links followed. */
struct Destination
{
    enum class Kind
    {
        newFile,     // nothing there yet
        regularFile, // to be replaced
        through,     // a device, a named pipe or a socket
        descriptor   // one of this process's open descriptors (/dev/stdout, /dev/fd/N)
    };
    Kind kind = Kind::newFile;
    std::string folder, name;
    struct stat status = {};
    int descriptor = -1;

    std::string path() const { return (folder == "/" ? "" : folder) + "/" + name; }
};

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
        destination.name = path.substr(slash + 1);
        char resolved[PATH_MAX];
        if (::realpath(folder.c_str(), resolved) == nullptr)
            return errno == ENOENT || errno == ENOTDIR
                       ? juce::Result::fail("there is no folder " + juce::String::fromUTF8(folder.c_str()))
                       : errnoFailure(errno);
        destination.folder = resolved;

        if (destination.folder == ownDescriptors &&
            destination.name.find_first_not_of("0123456789") == std::string::npos)
        {
            destination.kind = Destination::Kind::descriptor;
            destination.descriptor = std::atoi(destination.name.c_str());
            return juce::Result::ok();
        }

        path = destination.path();
        if (::lstat(path.c_str(), &destination.status) != 0)
        {
            if (errno != ENOENT)
                return errnoFailure(errno);
            destination.kind = Destination::Kind::newFile;
            return juce::Result::ok();
        }
        if (S_ISLNK(destination.status.st_mode))
        {
            char target[PATH_MAX];
            const auto length = ::readlink(path.c_str(), target, sizeof(target) - 1);
            if (length < 0)
                return errnoFailure(errno);
            const std::string linked(target, static_cast<size_t>(length));
            path = linked.front() == '/' ? linked : destination.folder + "/" + linked;
            continue;
        }
        if (S_ISDIR(destination.status.st_mode))
            return juce::Result::fail("is a directory");
        destination.kind =
            S_ISREG(destination.status.st_mode) ? Destination::Kind::regularFile : Destination::Kind::through;
        return juce::Result::ok();
    }
    return errnoFailure(ELOOP);
}
} // namespace

struct OutputFile::Target : OutputState
{
    std::string final, temporary;

    juce::Result open(const juce::File& file, const juce::String& name)
    {
        Destination destination;
        const auto resolved = resolve(file, destination);
        if (resolved.failed())
            return resolved;

        switch (destination.kind)
        {
        case Destination::Kind::descriptor:
            descriptor = ::fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 0);
            return descriptor >= 0 ? juce::Result::ok() : errnoFailure(errno);
        case Destination::Kind::through:
            descriptor = ::open(destination.path().c_str(), O_WRONLY | O_CLOEXEC);
            return descriptor >= 0 ? juce::Result::ok() : errnoFailure(errno);
        case Destination::Kind::newFile:
        case Destination::Kind::regularFile:
            break;
        }

        final = destination.path();
        installSignalHandlers();
        // Until the handlers know of the new file, a signal would leave it behind.
        const SignalsHeld held;
        for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
        {
            const auto hidden = temporaryName(juce::String::fromUTF8(destination.name.c_str())).toStdString();
            temporary = (destination.folder == "/" ? "" : destination.folder) + "/" + hidden;
            // Created as any new file is (0666 less the umask); a replaced file's own mode follows.
            descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor < 0 && errno != EEXIST)
                return juce::Result::fail("its folder " + juce::String::fromUTF8(destination.folder.c_str()) +
                                          " takes no new file: " + juce::String(std::strerror(errno)));
        }
        if (descriptor < 0)
            return juce::Result::fail("no name was free for its new contents");
        replacing = true;

        existed = destination.kind == Destination::Kind::regularFile;
        std::strncpy(pending.path, temporary.c_str(), sizeof(pending.path) - 1);
        setPendingLine(toolName() + ": interrupted: " + name + " " + outcome());
        pending.armed = 1;

        if (existed)
        {
            const auto& old = destination.status;
            // Only a privileged user can give the file to its old owner; anyone else makes it theirs.
            if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
                static_cast<void>(::fchown(descriptor, old.st_uid, old.st_gid));
            if (::fchmod(descriptor, old.st_mode & 07777) != 0)
                return errnoFailure(errno);
        }
        return juce::Result::ok();
    }

    long writeSome(const char* data, size_t size)
    {
        return static_cast<long>(::write(descriptor, data, size));
    }

    juce::Result complete()
    {
        if (replacing && ::fsync(descriptor) != 0)
            return errnoFailure(errno);
        const int closed = ::close(descriptor);
        descriptor = -1;
        if (closed != 0)
            return errnoFailure(errno);
        if (!replacing)
            return juce::Result::ok();

        // A signal now would find the new file either still pending or already in place, never gone.
        const SignalsHeld held;
        if (::rename(temporary.c_str(), final.c_str()) != 0)
            return errnoFailure(errno);
        pending.armed = 0;
        return juce::Result::ok();
    }

    void discard()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
        if (replacing && pending.armed != 0)
        {
            const SignalsHeld held;
            ::unlink(temporary.c_str());
            pending.armed = 0;
        }
    }
};
#endif

std::unique_ptr<OutputFile> OutputFile::open(const juce::File& file, const juce::String& name, juce::String& error)
{
    auto target = std::make_unique<Target>();
    const auto opened = target->open(file, name);
    if (opened.failed())
    {
        target->discard();
        error = opened.getErrorMessage();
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
        const long written = target->writeSome(data, left);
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

juce::String OutputFile::outcomeOfFailure() const
{
    return target->outcome();
}

juce::Result writeWhole(const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::String error;
    const auto output = OutputFile::open(file, file.getFullPathName(), error);
    if (output == nullptr)
        return juce::Result::fail(error);
    const auto written = output->write(bytes.getData(), bytes.getSize());
    return written.failed() ? written : output->commit();
}
} // namespace toolsupport

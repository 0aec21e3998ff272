#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#if JUCE_WINDOWS
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace toolsupport
{
namespace
{
juce::Result systemError()
{
    return juce::Result::fail(std::strerror(errno));
}

#if JUCE_WINDOWS
int openForWriting(const juce::File& file)
{
    return _wopen(file.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

long writeSome(int descriptor, const char* data, size_t size)
{
    // _write takes an unsigned int count.
    const auto count = static_cast<unsigned int>(juce::jmin(size, static_cast<size_t>(1) << 30));
    return _write(descriptor, data, count);
}

int closeDescriptor(int descriptor)
{
    return _close(descriptor);
}
#else
int openForWriting(const juce::File& file)
{
    return ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

long writeSome(int descriptor, const char* data, size_t size)
{
    return static_cast<long>(::write(descriptor, data, size));
}

int closeDescriptor(int descriptor)
{
    return ::close(descriptor);
}
#endif
} // namespace

juce::Result checkOutputPath(const juce::File& file)
{
    if (file.isDirectory())
        return juce::Result::fail("is a directory");
    if (!file.getParentDirectory().isDirectory())
        return juce::Result::fail("there is no folder " + file.getParentDirectory().getFullPathName());
    return juce::Result::ok();
}

juce::Result writeThrough(const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (file.isDirectory())
        return juce::Result::fail("is a directory");

    const int descriptor = openForWriting(file);
    if (descriptor < 0)
        return systemError();

    const auto* data = static_cast<const char*>(bytes.getData());
    size_t left = bytes.getSize();
    while (left > 0)
    {
        const long written = writeSome(descriptor, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            const auto failure = written < 0 ? systemError() : juce::Result::fail("nothing was written");
            closeDescriptor(descriptor);
            return failure;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return closeDescriptor(descriptor) == 0 ? juce::Result::ok() : systemError();
}
} // namespace toolsupport

#pragma once

// How the command-line tools write their output files, as careful tools do: a file is replaced only
// once its new contents are whole, and anything else at the path is written straight through.

#include "ProcessEnding.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace toolsupport
{
/** An output being written.

    A regular file, or the one that a symbolic link leads to (the link stays), is replaced only once
    its new contents are complete: they go into a new file in the same folder, which then takes the old
    file's name and permissions. Until then a failure, the object's end without completion, or an
    ending of the process (see prepareProcess) removes the new file and leaves the old one as it was. A
    device, a named pipe or an open descriptor of this process (/dev/stdout) is written straight
    through. A directory is refused, and so is a name that ends in a slash. */
class OutputFile
{
public:
    /** Opens the path as given (relative to the working folder) for writing, before any work, so that
        a long run does not end in a path that cannot be written. It is named in messages as `name`
        ("--out take.wav"). Throws commandline::RunError with "<name>: <reason>" when it cannot be
        written: a directory, a missing folder, a folder that takes no new file, a file that the user
        may not write, or one in a sticky folder that the user may not replace. */
    static std::unique_ptr<OutputFile> open(const juce::String& path, const juce::String& name);

    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /** Appends the bytes; fails with the reason (a full disk, a file-size limit). */
    juce::Result write(const void* data, size_t size);

    /** Completes the output once what made its bytes has succeeded (`made`): a replaced file takes the
        path now. When `made` or the completion fails, the output is given up and commandline::RunError
        thrown with one line: "<name>: cannot be written: <reason>" and what that left at the path,
        "; left as it was" or "; not written" where a file was to be replaced, "; cut off" where some of
        the bytes went straight through. */
    void complete(const juce::Result& made = juce::Result::ok());

private:
    struct Target;
    explicit OutputFile(std::unique_ptr<Target> target);
    juce::Result flush();

    std::unique_ptr<Target> target;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    bool failed = false;
};
} // namespace toolsupport

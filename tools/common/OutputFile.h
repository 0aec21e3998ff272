#pragma once

// How the command-line tools write their output files, as careful tools do: a file is replaced only
// once its new contents are whole, and anything else at the path is written straight through.

#include <juce_core/juce_core.h>

#include <memory>

namespace toolsupport
{
/** An output being written.

    A regular file, or the one that a symbolic link leads to (the link stays), is replaced only once
    its new contents are complete: they go into a new file in the same folder, which then takes the old
    file's name and permissions. Until then a failed write, the object's end without commit, or
    SIGINT, SIGTERM or SIGHUP removes the new file and leaves the old one as it was; a file-size limit
    makes a write fail instead of ending the process. A device, a named pipe or an open descriptor of
    this process (/dev/stdout) is written straight through. A directory is refused. */
class OutputFile
{
public:
    /** Opens the path for writing, named in messages as `name` ("--out take.wav"); null, with
        "<name>: <reason>" in error, when it cannot be written (a directory, a missing folder, a folder
        that takes no new file). */
    static std::unique_ptr<OutputFile> open(const juce::File& file, const juce::String& name, juce::String& error);

    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /** Appends the bytes; fails with the reason (a full disk, a file-size limit). */
    juce::Result write(const void* data, size_t size);

    /** Completes the output: a replaced file takes the path now. Fails with the reason, the old file
        then left as it was. */
    juce::Result commit();

    /** A failure of write, commit or whatever produced the bytes, as one line: "<name>: cannot be
        written: <reason>", and what that left at the path: "; left as it was" where a file was to be
        replaced, "; not written" where there was none. */
    juce::String describeFailure(const juce::Result& failure) const;

private:
    struct Target;
    explicit OutputFile(std::unique_ptr<Target> target);
    juce::Result flush();
    void discard();

    std::unique_ptr<Target> target;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    bool failed = false;
};

/** Writes the bytes and commits; fails with describeFailure's line. */
juce::Result writeWhole(OutputFile& output, const juce::MemoryBlock& bytes);

/** Opens the path (named by its full path) and writes the bytes, whole or not at all; fails with the
    line that says why. */
juce::Result writeWhole(const juce::File& file, const juce::MemoryBlock& bytes);
} // namespace toolsupport

/*
 * Reads and writes WAV files block by block. Opening a file first walks its RIFF chunks to turn
 * away what is not WAV, or is encoded in a way the reader does not decode. It then hands the
 * stream, wrapped in ShrinkWatch, to JUCE's reader and trims the length to the bytes really
 * present, and WavInput::read fails once the watch sees a short read. WavWriter writes a whole
 * header from the promised length before any sample, then interleaved little-endian floats; begin
 * must come first, and finish checks that write delivered exactly the promised count.
 */
#include "WavFiles.h"

#include <cstring>
#include <limits>

#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace brindlehost
{
namespace
{
/** What a file's header says before any sample is decoded: whether it is a WAV file (or what it looks
    like instead), how its samples are encoded, and where they begin. */
struct WavLayout
{
    // False also for a RIFF file whose form is not WAVE; looksLike then names what the first
    // twelve bytes resemble, and stays empty when nothing matches.
    bool isWav = false;
    juce::String looksLike;
    int formatTag = 0, bits = 0;
    juce::uint32 subFormat = 0; // of WAVE_FORMAT_EXTENSIBLE: the first field of its GUID, a format tag
    // Stream position of the first sample byte, just past the data chunk's header; -1 when no data
    // chunk was found.
    juce::int64 dataOffset = -1;
};

// True when magic's bytes, without its terminator, sit at offset within the first size bytes;
// false when the head is too short to hold them.
bool startsWith(const char* bytes, size_t size, const char* magic, size_t offset = 0)
{
    const auto length = std::strlen(magic);
    return size >= offset + length && std::memcmp(bytes + offset, magic, length) == 0;
}

juce::String kindOfFile(const char* head, size_t size)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
    if (startsWith(head, size, "fLaC"))
        return "a FLAC file";
    if (startsWith(head, size, "OggS"))
        return "an Ogg file";
    // Either an ID3 tag or an MPEG frame sync, whose first eleven bits are all set.
    if (startsWith(head, size, "ID3") || (size >= 2 && byte(0) == 0xff && (byte(1) & 0xe0) == 0xe0))
        return "an MP3 file";
    if (startsWith(head, size, "FORM") && (startsWith(head, size, "AIFF", 8) || startsWith(head, size, "AIFC", 8)))
        return "an AIFF file";
    if (startsWith(head, size, "caff"))
        return "a CAF file";
    if (startsWith(head, size, "RIFF"))
        return "a RIFF file of another kind";
    return {};
}

/** Walks the RIFF chunks up to the samples. */
WavLayout readLayout(juce::InputStream& in)
{
    WavLayout layout;
    char head[12] = {};
    // A negative count is taken as zero bytes, so every magic test below comes out false.
    const auto headSize = static_cast<size_t>(juce::jmax<juce::int64>(0, in.read(head, sizeof(head))));
    const bool riff = startsWith(head, headSize, "RIFF") || startsWith(head, headSize, "RF64");
    if (!riff || !startsWith(head, headSize, "WAVE", 8))
    {
        layout.looksLike = kindOfFile(head, headSize);
        return layout;
    }
    layout.isWav = true;

    while (!in.isExhausted())
    {
        char id[4];
        if (in.read(id, 4) != 4)
            break;
        // The size field of the data chunk is never used, so an RF64 file's all-ones size there
        // does no harm.
        const auto size = static_cast<juce::uint32>(in.readInt());
        const auto start = in.getPosition();
        // Stopping here leaves dataOffset at the first sample; chunks after data are not looked
        // at.
        if (std::memcmp(id, "data", 4) == 0)
        {
            layout.dataOffset = start;
            break;
        }
        if (std::memcmp(id, "fmt ", 4) == 0)
        {
            // Read as unsigned 16-bit, so a tag such as 0xfffe stays positive and can match below.
            layout.formatTag = static_cast<juce::uint16>(in.readShort());
            in.skipNextBytes(12); // channels, rate, bytes per second, frame size
            layout.bits = static_cast<juce::uint16>(in.readShort());
            // Only an extension long enough to hold the start of the GUID is read; a shorter one
            // leaves subFormat at 0.
            if (layout.formatTag == 0xfffe && size >= 28)
            {
                in.skipNextBytes(8); // extension size, valid bits, channel mask
                layout.subFormat = static_cast<juce::uint32>(in.readInt());
            }
        }
        // Chunks are padded to even length: a 33-byte chunk whose body starts at 20 is followed by
        // the next at 54. Seeking from start also skips whatever part of fmt was left unread.
        in.setPosition(start + size + (size & 1));
    }
    return layout;
}

/** Why the samples' encoding is not one that the reader decodes; empty when it is. */
juce::String encodingProblem(const WavLayout& layout)
{
    // An extensible header names its encoding in subFormat, so both header forms are judged by one
    // tag.
    const auto tag = layout.formatTag == 0xfffe ? static_cast<int>(layout.subFormat) : layout.formatTag;
    const juce::String bits(layout.bits);
    juce::String encoding;
    switch (tag)
    {
    case 0: // no fmt chunk: the reader says what is wrong
        return {};
    case 1:
        // Only these whole-byte widths pass; a 12- or 20-bit file gets the message.
        if (layout.bits == 8 || layout.bits == 16 || layout.bits == 24 || layout.bits == 32)
            return {};
        encoding = bits + "-bit integers";
        break;
    case 3:
        if (layout.bits == 32)
            return {};
        encoding = bits + "-bit floating point";
        break;
    case 2:
        encoding = "ADPCM";
        break;
    case 6:
        encoding = "A-law";
        break;
    case 7:
        encoding = juce::String::fromUTF8("\xc2\xb5-law");
        break;
    case 0x11:
        encoding = "IMA ADPCM";
        break;
    case 0x55:
        encoding = "MP3";
        break;
    default:
        // A tag without a name is shown as four hex digits: tag 80 reads 0x0050.
        encoding = "of format code 0x" + juce::String::toHexString(tag).paddedLeft('0', 4);
        break;
    }
    // The message ends by naming what is read, the same cases that return empty above.
    return "a WAV file whose samples are " + encoding +
           ", an encoding that is not read (8-, 16-, 24- and 32-bit integer and 32-bit floating-point samples "
           "are)";
}

/** A WAV header for 32-bit float samples, laid out as JUCE's writer lays it out once it has written
    them all (a JUNK chunk keeps the size that an RF64 header needs). */
juce::MemoryBlock wavHeader(int channels, double sampleRate, juce::int64 length)
{
    const auto bytesPerFrame = static_cast<juce::uint64>(channels) * sizeof(float);
    const auto audioSize = bytesPerFrame * static_cast<juce::uint64>(length);
    // Bytes after the RIFF size field: WAVE 4, the fmt header and its larger body 8 + 40, the data
    // header 8 plus the samples, the ds64 header and body 8 + 28. Both layouts take 96 bytes
    // besides the samples, since JUNK's 60 equal ds64's 36 plus the 24 that the extensible fmt
    // body adds; one second of 48 kHz stereo gives 96 + 384000.
    const juce::uint64 riffSize = 4 + 8 + 40 + 8 + audioSize + 8 + 28;
    // RF64 is chosen only when that count overflows the 32-bit RIFF size.
    const bool rf64 = riffSize > std::numeric_limits<juce::uint32>::max();

    juce::MemoryBlock header;
    juce::MemoryOutputStream out(header, false);
    // Writes a chunk's id and 32-bit size; in RF64 a size that does not fit becomes 0xffffffff,
    // its real value then standing in ds64.
    const auto chunk = [&](const char* id, juce::uint64 size)
    {
        out.write(id, 4);
        out.writeInt(static_cast<int>(rf64 && size > std::numeric_limits<juce::uint32>::max()
                                          ? std::numeric_limits<juce::uint32>::max()
                                          : static_cast<juce::uint32>(size)));
    };
    // In RF64 the RIFF size is always written as all ones, since uint64 max goes through the
    // clamp.
    chunk(rf64 ? "RF64" : "RIFF", rf64 ? std::numeric_limits<juce::uint64>::max() : riffSize);
    out.write("WAVE", 4);
    if (rf64)
    {
        chunk("ds64", 28);
        out.writeInt64(static_cast<juce::int64>(riffSize));
        out.writeInt64(static_cast<juce::int64>(audioSize));
        // Zeroes for the remaining 12 of the 28 ds64 bytes.
        out.writeRepeatedByte(0, 12);
        chunk("fmt ", 40);
        out.writeShort(static_cast<short>(0xfffe)); // WAVE_FORMAT_EXTENSIBLE
    }
    else
    {
        chunk("JUNK", 52);
        out.writeRepeatedByte(0, 52);
        chunk("fmt ", 16);
        out.writeShort(3); // WAVE_FORMAT_IEEE_FLOAT
    }
    out.writeShort(static_cast<short>(channels));
    // The rate is truncated to an integer; the byte rate for stereo at 48000 Hz is 8 * 48000 =
    // 384000.
    out.writeInt(static_cast<int>(sampleRate));
    out.writeInt(static_cast<int>(static_cast<double>(bytesPerFrame) * sampleRate));
    out.writeShort(static_cast<short>(bytesPerFrame));
    out.writeShort(32);
    if (rf64)
    {
        out.writeShort(22); // the extension's size
        out.writeShort(32); // valid bits
        out.writeInt(0);    // no channel mask
        // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
        static constexpr unsigned char ieeeFloat[] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                      0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        out.write(ieeeFloat, sizeof(ieeeFloat));
    }
    // The header ends with the data chunk's header, so the first write lands on the first sample.
    chunk("data", rf64 ? std::numeric_limits<juce::uint64>::max() : audioSize);
    out.flush();
    return header;
}
} // namespace

/** A file's stream that notes the first read to come short: the file has shrunk since it was opened,
    and JUCE's reader would stand silence in for what is gone. */
class WavInput::ShrinkWatch : public juce::InputStream
{
public:
    explicit ShrinkWatch(std::unique_ptr<juce::InputStream> watched) : source(std::move(watched)) {}

    /** Where the data ended at the first short read since the last forget(); -1 while none came short. */
    juce::int64 shortEnd() const { return end; }
    // Called once the header has been parsed, so that only short reads of samples count.
    void forget() { end = -1; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 newPosition) override { return source->setPosition(newPosition); }

    int read(void* destination, int size) override
    {
        const int count = source->read(destination, size);
        // Only the first short read is kept; later reads, which also come short from there on, do
        // not move the recorded end.
        if (count < size && end < 0)
            end = source->getPosition();
        return count;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 end = -1;
};

WavInput::WavInput() = default;
WavInput::~WavInput() = default;

juce::Result WavInput::open(const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream>(file);
    // A file that cannot be opened fails with the stream's own status.
    if (stream->failedToOpen())
        return stream->getStatus();

    const auto layout = readLayout(*stream);
    if (!layout.isWav)
        return juce::Result::fail("not a WAV file" +
                                  (layout.looksLike.isEmpty() ? juce::String() : " but " + layout.looksLike));
    if (const auto problem = encodingProblem(layout); problem.isNotEmpty())
        return juce::Result::fail(problem);

    // Taken while the stream is still in hand, to measure how many samples the file holds.
    const auto fileSize = stream->getTotalLength();
    // readLayout left the stream past the chunks, and JUCE's reader parses the header again from
    // the start.
    stream->setPosition(0);
    auto watched = std::make_unique<ShrinkWatch>(std::move(stream));
    // The reader owns the stream once it is made, so this pointer lives as long as reader.
    watch = watched.get();
    juce::WavAudioFormat wav;
    reader.reset(wav.createReaderFor(watched.release(), true));
    if (reader == nullptr)
        return juce::Result::fail("a WAV file whose header cannot be read");
    dataOffset = layout.dataOffset;

    // What the header promises is believed only as far as the file goes: a cut-off file's claim
    // neither stands silence in for the samples it lacks nor sizes anything.
    const auto bytesPerFrame = static_cast<juce::int64>(reader->numChannels * reader->bitsPerSample / 8);
    // Whole frames between the first sample and the end of the file: data at 44, 1000 bytes and
    // 16-bit stereo give (1000 - 44) / 4 = 239. A missing data chunk gives 0.
    const auto held = layout.dataOffset < 0 ? 0 : juce::jmax<juce::int64>(0, fileSize - layout.dataOffset) / bytesPerFrame;
    // The header's count wins when it is the smaller, as when chunks follow the data.
    length = juce::jmin(reader->lengthInSamples, held);
    if (length <= 0)
        return juce::Result::fail("holds no samples");
    position = 0;
    watch->forget(); // looking for the header's chunks may have read to the end
    return juce::Result::ok();
}

juce::Result WavInput::read(juce::AudioBuffer<float>& block, int channels, int count)
{
    // Wraps the block's first channels over count samples without copying, so the reader writes
    // straight into the block.
    juce::AudioBuffer<float> first(block.getArrayOfWritePointers(), channels, count);
    // position counts the samples already handed out, so successive calls read the file in order.
    if (!reader->read(&first, 0, count, position, true, true))
        return juce::Result::fail("its samples cannot be read");
    // A short read means the reader filled the missing part with silence, so the block is failed
    // instead of passed on.
    if (watch->shortEnd() >= 0)
    {
        const auto bytesPerFrame = static_cast<juce::int64>(reader->numChannels * reader->bitsPerSample / 8);
        // Samples given before the file ended: a short end at byte 444 with data at 44 and 4 bytes
        // a frame gives 100.
        const auto given = juce::jmax<juce::int64>(0, watch->shortEnd() - dataOffset) / bytesPerFrame;
        return juce::Result::fail("ended while it was read: it gave " + juce::String(given) + " of the " +
                                  juce::String(length) + " samples it held when it was opened");
    }
    // Advanced only on success; the watch is not reset, so once a read comes short every later
    // read fails too.
    position += count;
    return juce::Result::ok();
}

juce::Result WavWriter::begin(toolsupport::OutputFile& outputToUse, int channelCount, double sampleRate,
                              juce::int64 length)
{
    output = &outputToUse;
    channels = channelCount;
    promised = length;
    written = 0;
    // One read pointer per channel, filled again on every write.
    sources.resize(static_cast<size_t>(channels));
    // The header carries the final length from the start, so nothing is rewritten when the samples
    // end.
    const auto header = wavHeader(channels, sampleRate, length);
    return output->write(header.getData(), header.getSize());
}

juce::Result WavWriter::write(const juce::AudioBuffer<float>& block, int start, int count)
{
    // Checked before anything is written, so a block that would overrun the promise leaves the
    // output untouched.
    if (written + count > promised)
        return juce::Result::fail("more samples than its header promises");
    if (count == 0)
        return juce::Result::ok();
    // The buffer only grows: it holds count frames of every channel, and a smaller block reuses
    // it.
    if (count > interleavedCapacity)
    {
        interleaved.realloc(static_cast<size_t>(count) * static_cast<size_t>(channels));
        interleavedCapacity = count;
    }
    using Source = juce::AudioData::NonInterleavedSource<juce::AudioData::Float32, juce::AudioData::NativeEndian>;
    using Destination = juce::AudioData::InterleavedDest<juce::AudioData::Float32, juce::AudioData::LittleEndian>;
    for (int c = 0; c < channels; ++c)
        sources[static_cast<size_t>(c)] = block.getReadPointer(c, start);
    // Turns per-channel native-endian floats into interleaved little-endian ones, the byte order
    // that WAV uses.
    juce::AudioData::interleaveSamples(Source{sources.data(), channels}, Destination{interleaved.get(), channels},
                                       count);
    written += count;
    return output->write(interleaved.get(), static_cast<size_t>(count) * static_cast<size_t>(channels) * sizeof(float));
}

juce::Result WavWriter::finish()
{
    // Short of the promise, the sizes in the header would not match the bytes written.
    if (written != promised)
        return juce::Result::fail("only " + juce::String(written) + " of " + juce::String(promised) +
                                  " samples were written");
    return juce::Result::ok();
}

juce::Result WavSink::begin(const RenderShape& shape)
{
    // The rate comes from the sink's construction; channels and length come from the render's
    // shape.
    return writer.begin(file, shape.outputChannels, rate, shape.outputLength);
}

juce::Result WavSink::write(const juce::AudioBuffer<float>& block, int start, int count)
{
    return writer.write(block, start, count);
}

} // namespace brindlehost

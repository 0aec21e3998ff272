// The host library's WAV files: what its writer streams with the length known beforehand is what
// JUCE's own writer makes once it has every sample, a header for more than 4 GiB of samples is an
// RF64 one that JUCE reads back, and a file that shrinks while it is read is no silence.

#include "CommandLine.h"
#include "WavFiles.h"
#include "support/WavTestFiles.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

namespace
{
// A fresh Uuid makes each name unique within the temp directory. The file itself is not created
// here.
juce::File scratch(const juce::String& name)
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(juce::Uuid().toString() + name);
}
} // namespace

TEST(WavWriter, StreamsTheBytesOfJucesOwnWriter)
{
    // A fixed seed keeps the samples the same on every run.
    juce::Random random(3);
    for (const int channels : {1, 2})
        for (const int length : {0, 1, 5001})
        {
            juce::AudioBuffer<float> samples(channels, length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    samples.setSample(c, i, random.nextFloat() * 2.0f - 1.0f);

            juce::MemoryBlock expected;
            {
                // The writer takes ownership of the stream only once it has been created, so the
                // stream is released only after the null check. The inner scope deletes the
                // writer, which finishes the expected bytes before they are compared.
                auto stream = std::make_unique<juce::MemoryOutputStream>(expected, false);
                std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
                    stream.get(), 44100.0, static_cast<unsigned int>(channels), 32, {}, 0));
                ASSERT_NE(writer, nullptr);
                stream.release();
                ASSERT_TRUE(writer->writeFromAudioSampleBuffer(samples, 0, length));
            }

            // In uneven pieces, as a render hands them over.
            const auto file = scratch(".wav");
            {
                const auto output = toolsupport::OutputFile::open(file.getFullPathName(), file.getFullPathName());
                brindlehost::WavWriter writer;
                // The length is given up front, so the header can be written before any samples
                // are.
                ASSERT_TRUE(writer.begin(*output, channels, 44100.0, length).wasOk());
                for (int start = 0; start < length; start += 777)
                    ASSERT_TRUE(writer.write(samples, start, juce::jmin(777, length - start)).wasOk());
                ASSERT_TRUE(writer.finish().wasOk());
                output->complete();
            }
            juce::MemoryBlock written;
            ASSERT_TRUE(file.loadFileAsData(written));
            file.deleteFile();
            EXPECT_EQ(written, expected) << channels << " channels, " << length << " samples";
        }
}

TEST(WavWriter, RefusesToCompleteWithSamplesMissingOrToWriteMoreThanPromised)
{
    const auto file = scratch(".wav");
    ASSERT_TRUE(file.replaceWithText("as it was"));
    juce::AudioBuffer<float> samples(2, 10);
    samples.clear();
    {
        const auto output = toolsupport::OutputFile::open(file.getFullPathName(), file.getFullPathName());
        brindlehost::WavWriter writer;
        ASSERT_TRUE(writer.begin(*output, 2, 48000.0, 15).wasOk());
        ASSERT_TRUE(writer.write(samples, 0, 10).wasOk());
        // 10 + 10 would exceed the 15 samples promised, so this write fails.
        EXPECT_TRUE(writer.write(samples, 0, 10).failed());
        const auto finished = writer.finish();
        // Only 10 of the 15 promised samples arrived, so finishing fails too. Completing with that
        // failure must throw and leave the earlier contents in place.
        EXPECT_TRUE(finished.failed());
        EXPECT_THROW(output->complete(finished), commandline::RunError);
    }
    EXPECT_EQ(file.loadFileAsString(), "as it was");
    file.deleteFile();
}

TEST(WavWriter, HeadsMoreThan4GiBOfSamplesAsRf64)
{
    // 600,000,000 frames × 2 channels × 4 bytes = 4.8e9 bytes, which is above 2^32 =
    // 4,294,967,296.
    constexpr juce::int64 length = 600'000'000; // 4.8 GB of stereo float samples
    const auto file = scratch(".wav");
    {
        const auto output = toolsupport::OutputFile::open(file.getFullPathName(), file.getFullPathName());
        brindlehost::WavWriter writer;
        ASSERT_TRUE(writer.begin(*output, 2, 48000.0, length).wasOk());
        // Completing straight after begin leaves a file that holds only the 104-byte header.
        output->complete(); // the header alone
    }
    EXPECT_EQ(file.getSize(), 104);
    EXPECT_EQ(file.loadFileAsString().substring(0, 4), "RF64");
    std::unique_ptr<juce::AudioFormatReader> reader(
        juce::WavAudioFormat().createReaderFor(file.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    // The reader takes the full 64-bit length from the RF64 header.
    EXPECT_EQ(reader->lengthInSamples, length);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_TRUE(reader->usesFloatingPointData);
    reader.reset();
    file.deleteFile();
}

TEST(WavInput, FailsWhenItsFileBecomesShorterWhileItIsRead)
{
    // A ramp that repeats every 500 samples, so most samples are non-zero and a zero-filled read
    // would not match.
    juce::AudioBuffer<float> samples(2, 10000);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            samples.setSample(c, i, 0.001f * static_cast<float>(i % 500));
    const auto file = scratch(".wav");
    ASSERT_TRUE(testsupport::writeWav(file, samples, 48000.0).wasOk());

    brindlehost::WavInput input;
    ASSERT_TRUE(input.open(file).wasOk());
    juce::AudioBuffer<float> block(2, 2000);
    ASSERT_TRUE(input.read(block, 2, 2000).wasOk());
    EXPECT_EQ(block.getSample(1, 1999), samples.getSample(1, 1999));

    // Cut after its 3000th sample: what stands beyond is gone, not silence.
    ASSERT_EQ(::truncate(file.getFullPathName().toRawUTF8(), 104 + 3000 * 8), 0);
    // This read asks for frames 2000 to 3999, but only 1000 are left, so it must fail rather than
    // fill the rest with silence.
    const auto read = input.read(block, 2, 2000);
    EXPECT_EQ(read.getErrorMessage(),
              "ended while it was read: it gave 3000 of the 10000 samples it held when it was opened");
    file.deleteFile();
}

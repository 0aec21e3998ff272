/*
 * Exercises saving and restoring through getStateInformation and setStateInformation. The helpers
 * build blocks by hand in the layout the tests expect: a magic int, the text's byte count, the XML
 * text and a closing zero byte. That lets any part of a block be damaged on purpose. The tests
 * check the format of a fresh save, round trips, a long list of malformed blocks that must leave
 * every value and the whole state tree untouched, loose blocks that still load, partial and
 * non-numeric values, and attributes given twice.
 */
#include "processor/BrindlemorrowAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The eight parameter ids, in the order used by the defaults table, by the chosen values below and
// by values().
const char* const ids[] = {"enable", "deess", "comp", "top", "pitchfollow", "input", "main", "unison"};

// Reads each parameter's raw value in the order of ids. This lets two processors, or one processor
// before and after a restore, be compared as whole vectors in a single EXPECT_EQ.
std::vector<float> values(BrindlemorrowAudioProcessor& p)
{
    std::vector<float> v;
    for (auto* id : ids)
        v.push_back(p.apvts.getRawParameterValue(id)->load());
    return v;
}

void set(BrindlemorrowAudioProcessor& p, const char* id, float value)
{
    // Takes a normalised value and notifies listeners, as a host automation change would.
    p.apvts.getParameter(id)->setValueNotifyingHost(value);
}

// Frames any text the way a saved block is framed: the magic int, the UTF-8 byte count of the text
// (not counting the terminator), the text, then a zero byte. For "abc" the block is 4 + 4 + 3 + 1
// = 12 bytes. The text is not checked, so tests can build documents the processor would never
// write.
juce::MemoryBlock blockFromText(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // Passing false makes the stream write into the block from its start instead of appending to
    // what the block already holds.
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(xmlText.getNumBytesAsUTF8()));
    out << xmlText;
    out.writeByte(0);
    // Flushing trims the external block to what was written, so the returned block is exactly as
    // long as the framed text.
    out.flush();
    return block;
}

void restore(BrindlemorrowAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// Skips the eight header bytes and drops the final terminator. For a 100-byte block that leaves 91
// bytes of text, starting at offset 8.
juce::String savedText(BrindlemorrowAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8,
                                  static_cast<int>(block.getSize()) - 9);
}
} // namespace

TEST(SavedState, BlockFormatOfAFreshProcessor)
{
    BrindlemorrowAudioProcessor p;
    juce::MemoryBlock block;
    // The block starts with three bytes of 0xaa. The header checks below therefore also show that
    // a save replaces the earlier contents rather than appending to them.
    block.setSize(3);
    block.fillWith(0xaa);
    p.getStateInformation(block);

    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    ASSERT_GT(block.getSize(), 9u);
    // Both header ints are read little-endian. The second must equal the block size minus the
    // eight header bytes and the one terminator byte.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto text = savedText(p);
    // The declaration and the root tag are separated by a single space, and the text has no line
    // breaks, so the whole document sits on one line.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>"));
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_FALSE(text.containsChar('\r'));

    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumChildElements(), 8);
    // The expected default for each id, in the order of ids.
    const float defaults[] = {1.0f, 0.0f, 0.0f, 0.5f, 0.3f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 8; ++i)
    {
        auto* e = xml->getChildByAttribute("id", ids[i]);
        ASSERT_NE(e, nullptr) << ids[i];
        EXPECT_EQ(e->getTagName(), "PARAM");
        EXPECT_FLOAT_EQ(static_cast<float>(e->getDoubleAttribute("value")), defaults[i]) << ids[i];
    }
}

TEST(SavedState, RoundTripRestoresEveryValue)
{
    BrindlemorrowAudioProcessor source;
    // Every parameter gets a different value, including both ends of the range 0..1. A restore
    // that skipped or swapped any parameter would therefore show up in the vector comparison.
    const float chosen[] = {0.0f, 0.25f, 0.9f, 0.123f, 0.777f, 1.0f, 0.0f, 0.333f};
    for (int i = 0; i < 8; ++i)
        set(source, ids[i], chosen[i]);
    juce::MemoryBlock block;
    source.getStateInformation(block);

    BrindlemorrowAudioProcessor target;
    restore(target, block);
    EXPECT_EQ(values(target), values(source));
}

TEST(SavedState, BlocksThatDoNotQualifyChangeNothing)
{
    BrindlemorrowAudioProcessor source;
    juce::MemoryBlock good;
    source.getStateInformation(good);
    const auto text = savedText(source);

    // Copies the good block and overwrites its length field one byte at a time, least significant
    // byte first, to match the little-endian header.
    auto withLength = [&](juce::uint32 length)
    {
        auto b = good;
        auto* bytes = static_cast<unsigned char*>(b.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<unsigned char>(length >> (8 * i));
        return b;
    };
    auto withMagic = [&](const char* magic)
    {
        auto b = good;
        memcpy(b.getData(), magic, 4);
        return b;
    };
    // A document around the given elements, framed without a terminator and with its raw bytes kept.
    auto invalidText = [&](const char* elements)
    {
        // The closing root tag is added only when the elements end with '>'. The cases whose last
        // reference or character is cut off therefore stay cut off at the very end of the text.
        const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>") +
                                elements + (std::string(elements).back() == '>' ? "</Parameters>" : "");
        juce::MemoryBlock b;
        juce::MemoryOutputStream out(b, false);
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(xml.size()));
        out.write(xml.data(), xml.size());
        out.flush();
        return b;
    };
    auto truncated = [&](size_t size)
    {
        auto b = good;
        b.setSize(size);
        return b;
    };

    // Each entry pairs a name for failure messages with a block that must change nothing. The
    // value 0x80000010 has its top bit set, so as a signed 32-bit length it is negative. Halving
    // the good block cuts it off inside the XML text.
    const std::pair<const char*, juce::MemoryBlock> bad[] = {
        {"empty", juce::MemoryBlock()},
        {"eight bytes", truncated(8)},
        {"wrong magic", withMagic("VC2?")},
        {"zero length", withLength(0)},
        {"negative length", withLength(0x80000010u)},
        {"cut inside the XML", truncated(good.getSize() / 2)},
        {"not XML", blockFromText("this is not < xml")},
        {"other root tag", blockFromText(text.replace("Parameters", "Settings"))},
        {"text that is not UTF-8",
         invalidText("<PARAM id=\"top\" value=\"0.1\"/><PARAM id=\"x\" n=\"\x94\xdd\xdf\"/>")},
        {"a processing instruction before text",
         blockFromText(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"top\" value=\"0.1\"/>"
             "<?x?>text</Parameters>")},
        {"a character reference cut off at the end",
         invalidText("<PARAM id=\"top\" value=\"0.1\"/>text&#x3397")},
        {"a character cut off at the end",
         invalidText("<PARAM id=\"top\" value=\"0.1\"/><PARAM id=\"x\" n=\"\xe2\x82")},
        // Sequences that JUCE's own check lets through and its reader and writer then garble.
        {"an overlong encoding", invalidText("<PARAM id=\"top\" value=\"0.1\"/><PAR\xc1\xb2 id=\"main\"/>")},
        {"an encoded surrogate", invalidText("<PARAM id=\"top\" value=\"0.1\" n=\"\xed\xa0\x80\"/>")},
        {"a code point beyond U+10FFFF",
         invalidText("<PARAM id=\"top\" value=\"0.1\" n=\"\xf4\x90\x80\x80\"/>")},
        {"an entity whose name begins with <",
         blockFromText(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"top\" value=\"0.1\"/>"
             "&<a>&#x;</Parameters>")},
        {"a document type that defines an entity",
         blockFromText(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE Parameters [<!ENTITY e \"<a>&#x41;\">]> "
             "<Parameters><PARAM id=\"top\" value=\"0.1\"/>&e;</Parameters>")},
        {"a reference to a surrogate", invalidText("<PARAM id=\"top\" value=\"0.1\" n=\"&#xD800;\"/>")},
        {"a reference past U+10FFFF", invalidText("<PARAM id=\"top\" value=\"0.1\" n=\"&#1114112;\"/>")},
        {"an ampersand that starts no reference",
         invalidText("<PARAM id=\"top\" value=\"0.1\" n=\"a & b\"/>")},
        // The reader expands references in quoted values, whatever markup they seem to hold...
        {"an ampersand in a value that looks like a comment",
         invalidText("<PARAM id=\"top\" value=\"0.1\" n=\"<!-- R & B; -->\"/>")},
        {"an ampersand in a value that looks like a CDATA section",
         invalidText("<PARAM id=\"top\" value=\"0.1\" n=\"<![CDATA[a & b;]]>\"/>")},
        // ...and after a stray quote in a tag it reads the rest as text, which opens another tag here, so
        // the seeming comment is a quoted value in which a reference runs into the end of the text.
        {"a reference cut off at the end, after a stray quote in a tag",
         invalidText("<PARAM id=\"top\" value=\"0.1\"/><a \"<b c='\"><!-- &#x3397")},
        {"an ampersand in text after a comment",
         invalidText("<!-- R&B take -->a & b;<PARAM id=\"top\" value=\"0.1\"/>")},
        {"elements nested 200,000 deep",
         blockFromText("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>" +
                       juce::String::repeatedString("<a>", 200000) +
                       juce::String::repeatedString("</a>", 200000) +
                       "<PARAM id=\"top\" value=\"0.1\"/></Parameters>")},
        {"elements nested behind a stray quote in a tag",
         blockFromText("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><a b\"=\"x\">" +
                       juce::String::repeatedString("<c>", 200000) +
                       juce::String::repeatedString("</c>", 200000) +
                       "<PARAM id=\"top\" value=\"0.1\"/></Parameters>")},
        {"a tree that would save more tags than a block may open",
         blockFromText(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"top\" value=\"0.1\"/>" +
             juce::String::repeatedString("<x/>", 250) + "</Parameters>")},
        {"a five-byte sequence", invalidText("<PARAM id=\"top\" value=\"0.1\" n=\"\xf8\x88\x80\x80\x80\"/>")},
    };

    // Two values are moved off their defaults first. A bad block that reset parameters to their
    // defaults would then also be caught, not only one that set new values.
    BrindlemorrowAudioProcessor p;
    set(p, "top", 0.9f);
    set(p, "enable", 0.0f);
    const auto before = values(p);
    // The serialised tree is compared as well as the values, so a bad block that added elements or
    // attributes without changing any parameter still fails.
    const auto treeBefore = p.apvts.copyState().toXmlString();
    for (const auto& [name, block] : bad)
    {
        restore(p, block);
        EXPECT_EQ(values(p), before) << name;
        EXPECT_EQ(p.apvts.copyState().toXmlString(), treeBefore) << name;
    }
}

TEST(SavedState, BlocksThatLoad)
{
    BrindlemorrowAudioProcessor source;
    set(source, "deess", 0.6f);
    // Only deess differs from its default in this source. Each case below counts as loaded when a
    // fresh processor reads deess as 0.6 afterwards.
    const auto text = savedText(source);

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    auto noTerminator = blockFromText(text);
    // Dropping the last byte removes the zero terminator, while the length field still counts
    // exactly the text.
    noTerminator.setSize(noTerminator.getSize() - 1);
    auto trailing = blockFromText(text);
    // Seven bytes follow the terminator, outside the count in the length field.
    trailing.append("garbage", 7);
    auto longLength = blockFromText(text);
    // Byte 5 is the second-lowest byte of the little-endian length. Setting it to 0x7f makes the
    // length at least 32512, still positive but far past the end of the block.
    static_cast<unsigned char*>(longLength.getData())[5] = 0x7f; // length far beyond the block

    const Case cases[] = {
        {"no terminator", noTerminator},
        {"bytes after the terminator", trailing},
        {"length beyond the block", longLength},
        {"root tag in another case",
         blockFromText(
             text.replace("<Parameters>", "<parameters>").replace("</Parameters>", "</parameters>"))},
        {"references of every well-formed kind",
         blockFromText(text.replace(
             "<PARAM id=\"deess\"",
             "<PARAM n=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x10FFFF;&other;\" id=\"deess\""))},
        // The reader takes comments and CDATA sections as they stand: no reference is expanded there.
        {"an ampersand in a comment",
         blockFromText(text.replace("<PARAM id=\"deess\"", "<!-- R&B take --><PARAM id=\"deess\""))},
        {"an ampersand in a comment before the root",
         blockFromText(text.replace("<Parameters>", "<!-- R&B take --><Parameters>"))},
        {"an ampersand in a CDATA section",
         blockFromText(text.replace("<PARAM id=\"deess\"", "<![CDATA[a & b]]><PARAM id=\"deess\""))},
        {"markup characters in a CDATA section and in a value",
         blockFromText(text.replace("<PARAM id=\"deess\"",
                                    "<![CDATA[<!-- & <PARAM id=\"deess\" value=\"0.1\"/>]]>"
                                    "<PARAM n='a<b> \"<!--\" &amp;' id=\"deess\""))},
    };
    for (const auto& c : cases)
    {
        // A fresh processor per case starts with deess at 0, so a reading of 0.6 can only come
        // from the block.
        BrindlemorrowAudioProcessor p;
        restore(p, c.block);
        EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("deess")->load(), 0.6f) << c.name;
    }
}

TEST(SavedState, PartialBlocks)
{
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    BrindlemorrowAudioProcessor p;
    set(p, "comp", 0.8f);
    set(p, "main", 0.1f);
    set(p, "unison", 0.9f);

    // "comp" is missing: keeps its value; "main" has no value: default; an unknown id is kept.
    restore(p, blockFromText(header +
                             "<Parameters>"
                             "<PARAM id=\"enable\" value=\"1.0\"/><PARAM id=\"deess\" value=\"0.2\"/>"
                             "<PARAM id=\"top\" value=\"0.5\"/><PARAM id=\"pitchfollow\" value=\"0.3\"/>"
                             "<PARAM id=\"input\" value=\"0.5\"/><PARAM id=\"main\"/>"
                             "<PARAM id=\"unison\" value=\"0.4\"/>"
                             "<PARAM id=\"legacy\" value=\"0.7\" note=\"x\"/></Parameters>"));

    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("comp")->load(), 0.8f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("main")->load(), 0.5f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("deess")->load(), 0.2f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("unison")->load(), 0.4f);

    // Saving again shows that the restored tree is kept as it is: the unknown element still has
    // both of its attributes, and comp, which the block left out, is still written.
    const auto saved = juce::parseXML(savedText(p));
    ASSERT_NE(saved, nullptr);
    auto* legacy = saved->getChildByAttribute("id", "legacy");
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->getStringAttribute("value"), "0.7");
    EXPECT_EQ(legacy->getStringAttribute("note"), "x");
    EXPECT_NE(saved->getChildByAttribute("id", "comp"), nullptr);
}

TEST(SavedState, WorksBeforeAndBetweenPreparations)
{
    BrindlemorrowAudioProcessor source, target;
    set(source, "input", 0.75f);
    juce::MemoryBlock block;
    source.getStateInformation(block);
    // The target has never been prepared when this restore happens.
    restore(target, block);
    EXPECT_FLOAT_EQ(target.apvts.getRawParameterValue("input")->load(), 0.75f);

    // After preparation, input is moved away from the restored value, so the next restore has to
    // override a live value.
    target.prepareToPlay(48000.0, 128);
    set(target, "input", 0.2f);
    restore(target, block);
    EXPECT_FLOAT_EQ(target.apvts.getRawParameterValue("input")->load(), 0.75f);
    // The reported latency is the same 1024 samples by which the dry side is delayed in the chain
    // tests, and a restore leaves it unchanged.
    EXPECT_EQ(target.getLatencySamples(), 1024);
}

TEST(SavedState, ValuesThatAreNoNumberGoToTheirDefaults)
{
    BrindlemorrowAudioProcessor p;
    set(p, "enable", 0.0f);
    set(p, "top", 0.9f);
    set(p, "input", 0.1f);
    set(p, "comp", 0.2f);
    set(p, "main", 0.8f);

    // "nan" reads as no number and counts as no value; numbers beyond the range are clamped into it.
    restore(p, blockFromText("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>"
                             "<PARAM id=\"enable\" value=\"nan\"/><PARAM id=\"top\" value=\"nan\"/>"
                             "<PARAM id=\"input\" value=\"-NaN\"/><PARAM id=\"comp\" value=\"inf\"/>"
                             "<PARAM id=\"main\" value=\"-1e30\"/>"
                             "<PARAM id=\"unison\" value=\"0.25\"/><PARAM id=\"unison\" value=\"nan\"/>"
                             "</Parameters>"));

    // Enable's default is 1, so reading 1.0 shows that "nan" fell back to the default and did not
    // keep the 0 set before the restore.
    EXPECT_EQ(p.apvts.getRawParameterValue("enable")->load(), 1.0f);
    EXPECT_EQ(p.apvts.getRawParameterValue("top")->load(), 0.5f);
    EXPECT_EQ(p.apvts.getRawParameterValue("input")->load(), 0.5f);
    // "inf" is clamped to the top of the range, 1.0, and "-1e30" to the bottom, 0.0.
    EXPECT_EQ(p.apvts.getRawParameterValue("comp")->load(), 1.0f);
    EXPECT_EQ(p.apvts.getRawParameterValue("main")->load(), 0.0f);
    // Of two elements for one parameter the last takes effect, a "nan" there too.
    EXPECT_EQ(p.apvts.getRawParameterValue("unison")->load(), 0.5f);

    // The chain runs on these values with finite output.
    p.prepareToPlay(48000.0, 256);
    // Eight 256-sample blocks of a sine with peak 0.5, the same on both channels, run through
    // processBlock on the restored values.
    juce::AudioBuffer<float> block(2, 256);
    juce::MidiBuffer midi;
    for (int round = 0; round < 8; ++round)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                block.setSample(c, i, 0.5f * std::sin(0.05f * static_cast<float>(round * 256 + i)));
        p.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(block.getSample(c, i))) << round << " " << c << " " << i;
    }
}

TEST(SavedState, AnAttributeGivenTwiceTakesEffectAndIsSavedAsItsFirstCopy)
{
    BrindlemorrowAudioProcessor p;
    restore(p, blockFromText("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>"
                             "<PARAM id=\"top\" value=\"0.2\" value=\"0.7\"/>"
                             "<PARAM id=\"comp\" id=\"unison\" value=\"0.4\"/></Parameters>"));
    // Of the two value attributes, the first, 0.2, is the one applied.
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("top")->load(), 0.2f);
    // With id given twice, the first id, comp, names the parameter that gets 0.4, so unison keeps
    // its default of 0.5.
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("comp")->load(), 0.4f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("unison")->load(), 0.5f);

    // What a later save writes restores the same values.
    juce::MemoryBlock saved;
    // The save written now must restore into a fresh processor with the same values as this one,
    // whatever it keeps of the doubled attributes.
    p.getStateInformation(saved);
    BrindlemorrowAudioProcessor reloaded;
    restore(reloaded, saved);
    EXPECT_EQ(values(reloaded), values(p));
}

#include "fuzz/StateBlocks.h"

#include "processor/BrindlemorrowAudioProcessor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <regex>
#include <string>

namespace stateblocks
{
namespace
{
constexpr juce::uint32 magic = 0x21324356;

/** Asks glibc's converter, which follows the standard's definition: no overlong forms, no encoded
    surrogates, nothing beyond U+10FFFF, no sequence cut off. */
bool isUtf8(const char* text, int count)
{
    const iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        std::abort();
    std::vector<char> decoded(static_cast<size_t>(count) * 4 + 4);
    char* in = const_cast<char*>(text);
    size_t inLeft = static_cast<size_t>(count);
    char* out = decoded.data();
    size_t outLeft = decoded.size();
    const bool valid =
        iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    iconv_close(converter);
    return valid;
}

/** Every "&" starts "&name;", "&#digits;" or "&#xhex;", the numbers naming a Unicode scalar value:
    the references, checked one by one, are taken out, and no "&" may be left. */
bool hasOnlyWellFormedReferences(const std::string& text)
{
    static const std::regex reference(
        "&(?:([A-Za-z_:]|[^\\x00-\\x7f])([-.0-9A-Za-z_:]|[^\\x00-\\x7f])*|#([0-9]+)|#[xX]([0-9a-fA-F]+));");
    std::string rest;
    auto from = text.cbegin();
    for (std::sregex_iterator i(text.begin(), text.end(), reference), end; i != end; ++i)
    {
        const auto& match = *i;
        for (const auto& [group, base] : {std::pair<size_t, int>{3, 10}, std::pair<size_t, int>{4, 16}})
        {
            if (!match[group].matched)
                continue;
            auto digits = match[group].str();
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            if (digits.size() > 7)
                return false;
            const auto codePoint = std::stoul(digits, nullptr, base);
            if (codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;
        }
        rest.append(from, match[0].first);
        from = match[0].second;
    }
    rest.append(from, text.cend());
    return rest.find('&') == std::string::npos;
}

/** The parts of a text where JUCE's reader expands references: text, and the quoted values of plain
    start tags ("<" and a name, then attributes name="value" or name='value' after white space, then
    ">" or "/>"; names of ASCII letters, digits and "-.:_"). Comments, CDATA sections, processing
    instructions and closing tags are left out, each to its end or to the end of the text; from any
    other "<" on, the whole rest counts. A space stands for each part left out, so that no reference
    spans one. */
std::string expandedParts(const std::string& text)
{
    static const std::regex passedOver(
        R"(<!--[\s\S]*?(?:-->|$)|<!\[CDATA\[[\s\S]*?(?:\]\]>|$)|<\?[\s\S]*?(?:\?>|$)|</[^>]*(?:>|$))");
    static const std::regex plainStartTag(
        R"(<[-.0-9:A-Z_a-z]+(?:[ \t\r\n]+[-.0-9:A-Z_a-z]+[ \t\r\n]*=[ \t\r\n]*(?:"[^"]*"|'[^']*'))*[ \t\r\n]*/?>)");
    std::string parts;
    for (auto at = text.cbegin();;)
    {
        const auto markup = std::find(at, text.cend(), '<');
        parts.append(at, markup);
        if (markup == text.cend())
            return parts;
        std::smatch match;
        if (std::regex_search(markup, text.cend(), match, passedOver, std::regex_constants::match_continuous))
            parts += ' ';
        else if (std::regex_search(markup, text.cend(), match, plainStartTag,
                                   std::regex_constants::match_continuous))
            parts += match.str(); // names, white space and quotes hold no "&"
        else
            return parts.append(markup, text.cend());
        at = match[0].second;
    }
}

juce::MemoryBlock frame(const juce::String& text, bool terminated = true)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(static_cast<int>(magic));
    out.writeInt(static_cast<int>(text.getNumBytesAsUTF8()));
    out << text;
    if (terminated)
        out.writeByte(0);
    out.flush();
    return block;
}

juce::MemoryBlock savedBy(const std::vector<std::pair<const char*, float>>& settings)
{
    BrindlemorrowAudioProcessor p;
    for (const auto& [id, value] : settings)
        p.apvts.getParameter(id)->setValueNotifyingHost(value);
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

juce::String textOf(const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8,
                                  static_cast<int>(block.getSize()) - 9);
}

juce::MemoryBlock withLengthField(juce::MemoryBlock block, juce::uint32 length)
{
    auto* bytes = static_cast<unsigned char*>(block.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<unsigned char>(length >> (8 * i));
    return block;
}

juce::MemoryBlock withMagic(juce::MemoryBlock block, const char* bytes)
{
    std::memcpy(block.getData(), bytes, 4);
    return block;
}

juce::MemoryBlock cutTo(juce::MemoryBlock block, size_t size)
{
    block.setSize(size);
    return block;
}
} // namespace

bool qualifies(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return false;
    const auto length =
        static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4));
    if (length <= 0)
        return false;

    // The text runs to the first zero byte; it must be valid UTF-8 and hold no processing instruction
    // but the XML declaration at its start.
    const auto* text = static_cast<const char*>(data) + 8;
    const int count = juce::jmin(sizeInBytes - 8, static_cast<int>(length));
    if (!isUtf8(text, static_cast<int>(std::find(text, text + count, '\0') - text)))
        return false;
    const auto string = juce::String::fromUTF8(text, count);
    const int declarationEnd = string.startsWith("<?xml") ? string.indexOf("?>") : 0;
    if (declarationEnd >= 0 && string.indexOf(declarationEnd, "<?") >= 0)
        return false;
    const std::string bytes(text, static_cast<size_t>(std::find(text, text + count, '\0') - text));
    int openings = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        openings += bytes[i] == '<' && (i + 1 == bytes.size() || bytes[i + 1] != '/') ? 1 : 0;
    if (openings > 256 || string.contains("<!DOCTYPE") || !hasOnlyWellFormedReferences(expandedParts(bytes)))
        return false;
    const auto xml = juce::parseXML(string);
    return xml != nullptr && xml->hasTagName("Parameters");
}

std::vector<std::pair<juce::String, juce::MemoryBlock>> seeds()
{
    const auto defaults = savedBy({});
    const auto varied = savedBy({{"enable", 0.0f},
                                 {"deess", 0.25f},
                                 {"comp", 0.9f},
                                 {"top", 0.123f},
                                 {"pitchfollow", 1.0f},
                                 {"input", 0.0f},
                                 {"main", 0.777f},
                                 {"unison", 1.0f}});
    const auto text = textOf(varied);
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    auto trailing = varied;
    trailing.append("garbage", 7);

    return {
        {"defaults", defaults},
        {"varied", varied},
        {"extremes", savedBy({{"deess", 1.0f}, {"comp", 1.0f}, {"top", 0.0f}, {"main", 1.0f}})},
        // Blocks that must not qualify.
        {"empty", juce::MemoryBlock()},
        {"eight-bytes", cutTo(varied, 8)},
        {"wrong-magic", withMagic(varied, "VC2?")},
        {"zero-length", withLengthField(varied, 0)},
        {"negative-length", withLengthField(varied, 0x80000010u)},
        {"cut-inside-xml", cutTo(varied, varied.getSize() / 2)},
        {"not-xml", frame("this is not < xml")},
        {"other-root", frame(text.replace("Parameters", "Settings"))},
        // Lenient framing and partial trees.
        {"no-terminator", frame(text, false)},
        {"trailing-bytes", trailing},
        {"length-beyond-block", withLengthField(varied, 0x7f000000u)},
        {"lower-case-root", frame(text.replace("Parameters", "parameters"))},
        {"partial", frame(header + "<Parameters><PARAM id=\"comp\" value=\"0.4\"/><PARAM id=\"main\"/>"
                                   "<PARAM id=\"legacy\" value=\"0.7\" note=\"x\"/></Parameters>")},
        {"references",
         frame(header + "<Parameters><PARAM id=\"deess\" value=\"0.3\" "
                        "n=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x10FFFF;&other;\"/></Parameters>")},
        {"comment-and-cdata",
         frame(header + "<!-- R&B take --><Parameters><PARAM id=\"deess\" value=\"0.3\" n='<!-- &amp; -->'/>"
                        "<![CDATA[a & b <PARAM id=\"comp\"/>]]></Parameters>")},
        {"odd-values", frame(header + "<Parameters><PARAM id=\"deess\" value=\"nan\"/>"
                                      "<PARAM id=\"comp\" value=\"inf\"/><PARAM id=\"top\" value=\"-1e30\"/>"
                                      "<PARAM id=\"input\" value=\"abc\"/><PARAM id=\"enable\" value=\"-0\"/>"
                                      "</Parameters>")},
    };
}
} // namespace stateblocks

#include "processor/BrindlemorrowAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace
{
/** JUCE's XML reader keeps every copy of an attribute that an element gives twice; the value tree then
    reads the first copy and writes the last. Keeps only the first, so that a later save writes what took
    effect. */
void keepFirstOfEachProperty(juce::ValueTree tree)
{
    juce::NamedValueSet unique;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        if (!unique.contains(name))
            unique.set(name, tree[name]);
    }
    if (unique.size() != tree.getNumProperties())
    {
        tree.removeAllProperties(nullptr);
        for (const auto& property : unique)
            tree.setProperty(property.name, property.value, nullptr);
    }

    for (auto child : tree)
        keepFirstOfEachProperty(child);
}

bool isNameStart(unsigned char c)
{
    // ASCII letters spelled out: the host's locale must not change what a state means.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameCharacter(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

/** Whether the "&" that a text starts with starts a well-formed reference: "&name;", or "&#digits;" or
    "&#xhex;" naming a Unicode scalar value. JUCE's XML reader assumes so wherever it expands
    references: a numeric reference that runs into the end of the text makes it read past the end; an
    entity it does not know stands for its own name, and one whose name begins with "<" is parsed as
    elements, where the same happens; and a reference to a surrogate or past U+10FFFF becomes bytes
    that a later save writes as invalid UTF-8. */
bool startsWellFormedReference(std::string_view text)
{
    auto rest = text.substr(1);
    const auto end = rest.find(';');
    if (end == std::string_view::npos || end == 0)
        return false;
    rest = rest.substr(0, end);

    if (rest.front() != '#')
        return isNameStart(static_cast<unsigned char>(rest.front())) &&
               std::all_of(rest.begin(), rest.end(),
                           [](char c) { return isNameCharacter(static_cast<unsigned char>(c)); });

    rest.remove_prefix(1);
    const bool hex = !rest.empty() && (rest.front() == 'x' || rest.front() == 'X');
    if (hex)
        rest.remove_prefix(1);
    if (rest.empty())
        return false;
    long codePoint = 0;
    for (const char c : rest)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(c));
        if (digit < 0 || (!hex && digit > 9))
            return false;
        codePoint = codePoint * (hex ? 16 : 10) + digit;
        if (codePoint > 0x10ffff)
            return false;
    }
    return codePoint < 0xd800 || codePoint > 0xdfff;
}

bool everyAmpersandStartsAReference(std::string_view text)
{
    for (auto at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1))
        if (!startsWellFormedReference(text.substr(at)))
            return false;
    return true;
}

constexpr std::string_view xmlSpace = " \t\r\n";
// The characters that JUCE's reader takes into a name whatever the locale; it decides on others by it.
constexpr std::string_view asciiNameCharacters =
    "-.0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

/** The length of the plain start tag that a text starts with, or 0 when it starts with none: "<" and a
    name, then attributes, each a name after white space, "=" and a quoted value, then ">" or "/>", with
    white space allowed around the "=" and before the end, and names of ASCII characters. JUCE's reader
    reads such a tag as it stands. */
size_t plainStartTagLength(std::string_view text)
{
    const auto skipSpace = [text](size_t at)
    { return std::min(text.find_first_not_of(xmlSpace, at), text.size()); };
    const auto skipName = [text](size_t at)
    { return std::min(text.find_first_not_of(asciiNameCharacters, at), text.size()); };

    size_t at = skipName(1);
    if (at == 1)
        return 0;
    for (;;)
    {
        const auto afterSpace = skipSpace(at);
        if (text.substr(afterSpace, 1) == ">")
            return afterSpace + 1;
        if (text.substr(afterSpace, 2) == "/>")
            return afterSpace + 2;

        const auto afterName = skipName(afterSpace);
        if (afterSpace == at || afterName == afterSpace)
            return 0;
        at = skipSpace(afterName);
        if (text.substr(at, 1) != "=")
            return 0;
        at = skipSpace(at + 1);
        if (at == text.size() || (text[at] != '"' && text[at] != '\''))
            return 0;
        const auto closingQuote = text.find(text[at], at + 1);
        if (closingQuote == std::string_view::npos)
            return 0;
        at = closingQuote + 1;
    }
}

/** Whether every "&" where JUCE's reader expands references starts a well-formed reference (see
    startsWellFormedReference). The reader expands them in text and in quoted attribute values, and
    passes over comments, CDATA sections, processing instructions and closing tags as they stand, each
    to its end or to the end of the text. It reads a plain start tag as it stands too; in any other tag
    it gives up at a stray character and carries on there as if in text, so that what follows may be
    read otherwise than it looks (a "<!--" that seemed to stand in a quoted value opens a comment, or
    the reverse). From a "<" that starts none of these on, every "&" counts. */
bool hasOnlyWellFormedReferences(std::string_view text)
{
    constexpr std::pair<std::string_view, std::string_view> passedOver[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"</", ">"}};

    for (auto at = text.find_first_of("&<"); at != std::string_view::npos; at = text.find_first_of("&<", at))
    {
        const auto rest = text.substr(at);
        if (rest.front() == '&')
        {
            if (!startsWellFormedReference(rest))
                return false;
            ++at;
            continue;
        }

        const auto* markup =
            std::find_if(std::begin(passedOver), std::end(passedOver),
                         [rest](const auto& m) { return rest.substr(0, m.first.size()) == m.first; });
        if (markup != std::end(passedOver))
        {
            const auto end = rest.find(markup->second, markup->first.size());
            if (end == std::string_view::npos)
                return true;
            at += end + markup->second.size();
            continue;
        }

        const auto tagLength = plainStartTagLength(rest);
        if (tagLength == 0)
            return everyAmpersandStartsAReference(rest);
        if (!everyAmpersandStartsAReference(rest.substr(0, tagLength)))
            return false;
        at += tagLength;
    }
    return true;
}

/** The well-formed UTF-8 sequences of the Unicode standard, by lead byte: how many bytes follow it
    and the range of the first of them (the others are always 80..BF). The narrowed ranges after E0, ED,
    F0 and F4 exclude overlong forms, encoded surrogates and code points past U+10FFFF. */
struct Utf8Lead
{
    unsigned char first, last, following, low, high;
};
constexpr Utf8Lead wellFormedLeads[] = {
    {0xc2, 0xdf, 1, 0x80, 0xbf}, {0xe0, 0xe0, 2, 0xa0, 0xbf}, {0xe1, 0xec, 2, 0x80, 0xbf},
    {0xed, 0xed, 2, 0x80, 0x9f}, {0xee, 0xef, 2, 0x80, 0xbf}, {0xf0, 0xf0, 3, 0x90, 0xbf},
    {0xf1, 0xf3, 3, 0x80, 0xbf}, {0xf4, 0xf4, 3, 0x80, 0x8f},
};

/** Whether bytes are UTF-8 as the standard defines it. JUCE's own check passes overlong and
    out-of-range sequences, which its reader decodes and its writer then saves as different, invalid
    bytes. */
bool isStrictUtf8(const unsigned char* bytes, int count)
{
    for (int i = 0; i < count;)
    {
        const unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const auto* form =
            std::find_if(std::begin(wellFormedLeads), std::end(wellFormedLeads),
                         [lead](const Utf8Lead& l) { return lead >= l.first && lead <= l.last; });
        if (form == std::end(wellFormedLeads) || i + form->following >= count || bytes[i + 1] < form->low ||
            bytes[i + 1] > form->high)
            return false;
        for (int k = 2; k <= form->following; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += form->following + 1;
    }
    return true;
}

/** The most tags a text may open: every "<" but those of closing tags counts. JUCE's reader descends
    one call per open element, so a text of a few hundred thousand nested elements overflows the
    thread's stack. Counting every opening bounds the depth whatever the text does to the tokenising
    (quoted values, comments, stray closing tags); a block this plug-in writes opens ten. */
constexpr int maxTagOpenings = 256;

int tagOpenings(std::string_view text)
{
    int openings = 0;
    for (auto at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
        if (at + 1 == text.size() || text[at + 1] != '/')
            ++openings;
    return openings;
}

/** The elements of a tree: each opens one tag when saved. */
int elementCount(const juce::ValueTree& tree)
{
    int count = 1;
    for (const auto& child : tree)
        count += elementCount(child);
    return count;
}

/** Whether the text of a block, as the XML reader would take it, is safe to hand to JUCE's XML reader,
    which assumes well-formed input in ways that a damaged block can break:
    - invalid UTF-8: on some invalid sequences it reads past the end of the text, others come back
      changed from a later save (and a text that is not valid in its encoding is no well-formed XML);
    - a processing instruction after the leading XML declaration: text that follows one inside an
      element sends it round in circles for ever;
    - a document type declaration: the entities it defines are parsed again as elements, and their
      expansion can leave text that makes the reader run past its end;
    - an "&" that starts no well-formed reference where the reader expands references (see
      hasOnlyWellFormedReferences);
    - more than maxTagOpenings tags opened: the reader recurses once per nesting level.
    JUCE's writer produces none of them. */
bool isReadableText(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // too short: nothing is read
    const auto* bytes = static_cast<const char*>(data);
    const auto length = static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return true; // nothing is read either
    const char* begin = bytes + 8;
    const int count = juce::jmin(sizeInBytes - 8, static_cast<int>(length));
    const std::string_view text(begin, static_cast<size_t>(std::find(begin, begin + count, '\0') - begin));
    if (!isStrictUtf8(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())))
        return false;

    const auto afterDeclaration = text.rfind("<?xml", 0) == 0 ? text.find("?>") : 0;
    if (afterDeclaration != std::string_view::npos &&
        text.find("<?", afterDeclaration) != std::string_view::npos)
        return false;
    return text.find("<!DOCTYPE") == std::string_view::npos && hasOnlyWellFormedReferences(text) &&
           tagOpenings(text) <= maxTagOpenings;
}
} // namespace

void BrindlemorrowAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    const auto xml = state.createXml();
    copyXmlToBinary(*xml, destData);
}

void BrindlemorrowAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (!isReadableText(data, sizeInBytes))
        return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(apvts.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml(*xml);
    keepFirstOfEachProperty(restored);

    // A value that reads as no number at all ("nan") would pass through the parameter's range untouched
    // and reach the audio thread as a NaN gain: treat it as no value (the default). The value-tree state
    // takes every element that names a parameter, so each is looked at.
    for (auto element : restored)
        if (apvts.getParameter(element["id"].toString()) != nullptr && element.hasProperty("value") &&
            std::isnan(static_cast<float>(element["value"])))
            element.removeProperty("value", nullptr);

    for (auto* parameter : getParameters())
    {
        const auto* withId = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (withId == nullptr)
            continue;

        const auto& id = withId->getParameterID();
        if (restored.getChildWithProperty("id", id).isValid())
            continue;

        // A parameter whose PARAM element is missing keeps its current value. The value-tree state
        // would otherwise create an empty element for it and fall back to the default, so give it one
        // that carries the current value.
        juce::ValueTree element("PARAM");
        element.setProperty("id", id, nullptr);
        element.setProperty("value", withId->convertFrom0to1(withId->getValue()), nullptr);
        restored.appendChild(element, nullptr);
    }

    // The saved tree, with its declaration, must open no more tags than a block may, or that save
    // would not load again.
    if (elementCount(restored) + 1 > maxTagOpenings)
        return;

    apvts.replaceState(restored);
}

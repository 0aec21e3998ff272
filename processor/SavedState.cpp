#include "processor/BrindlemorrowAudioProcessor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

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

/** Whether a text ends inside a numeric character reference ("&#x3a" with no ";"): JUCE's XML reader
    then steps over the end of the text and reads on past it. */
bool endsInsideCharacterReference(std::string_view text)
{
    const auto start = text.rfind("&#");
    if (start == std::string_view::npos)
        return false;
    auto digits = text.substr(start + 2);
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X'))
        digits.remove_prefix(1);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

/** Whether bytes are UTF-8 as the standard defines it: shortest forms only, no encoded surrogates,
    nothing beyond U+10FFFF. JUCE's own check passes overlong and out-of-range sequences, which its
    reader decodes and its writer then writes back as different, invalid bytes. */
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

        // The second byte's allowed range narrows after the leads that could start a
        // non-shortest form (E0, F0), a surrogate (ED) or a code point past U+10FFFF (F4).
        int continuationBytes;
        unsigned char secondLow = 0x80, secondHigh = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            continuationBytes = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            continuationBytes = 2;
            if (lead == 0xe0)
                secondLow = 0xa0;
            else if (lead == 0xed)
                secondHigh = 0x9f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            continuationBytes = 3;
            if (lead == 0xf0)
                secondLow = 0x90;
            else if (lead == 0xf4)
                secondHigh = 0x8f;
        }
        else
            return false;

        if (i + continuationBytes >= count || bytes[i + 1] < secondLow || bytes[i + 1] > secondHigh)
            return false;
        for (int k = 2; k <= continuationBytes; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += continuationBytes + 1;
    }
    return true;
}

/** Whether the text of a block, as the XML reader would take it, is safe to hand to JUCE's XML reader,
    which assumes well-formed input in three ways that a damaged block can break:
    - invalid UTF-8: on some invalid sequences it reads past the end of the text, others come back
      changed from a later save (and a text that is not valid in its encoding is no well-formed XML);
    - a processing instruction after the leading XML declaration: text that follows one inside an
      element sends it round in circles for ever;
    - a numeric character reference cut off by the end of the text: it reads past the end.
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
    return !endsInsideCharacterReference(text);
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

    apvts.replaceState(restored);
}

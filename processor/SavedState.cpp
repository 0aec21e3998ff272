#include "processor/BrindlemorrowAudioProcessor.h"

void BrindlemorrowAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    const auto xml = state.createXml();
    copyXmlToBinary(*xml, destData);
}

void BrindlemorrowAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(apvts.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml(*xml);

    // A parameter whose PARAM element is missing keeps its current value. The value-tree state would
    // otherwise create an empty element for it and fall back to the default, so give it one that
    // carries the current value.
    for (auto* parameter : getParameters())
    {
        const auto* withId = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (withId == nullptr)
            continue;

        const auto& id = withId->getParameterID();
        if (restored.getChildWithProperty("id", id).isValid())
            continue;

        juce::ValueTree element("PARAM");
        element.setProperty("id", id, nullptr);
        element.setProperty("value", withId->convertFrom0to1(withId->getValue()), nullptr);
        restored.appendChild(element, nullptr);
    }

    apvts.replaceState(restored);
}

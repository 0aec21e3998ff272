#include "processor/ParameterLayout.h"

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout()
{
    // Every float parameter lives on one linear 0..1 grid; what a value means (dB, ms, Hz) is worked
    // out where it is used, so raw and normalised values are the same number.
    const juce::NormalisableRange<float> unitRange(0.0f, 1.0f, 0.001f, 1.0f, false);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"enable", 0}, "Enable", true));

    struct FloatParameter
    {
        const char* id;
        const char* name;
        float defaultValue;
    };
    static constexpr FloatParameter floatParameters[] = {
        {"deess", "De-Esser", 0.0f}, {"comp", "MBComp", 0.0f},
        {"top", "Top", 0.5f},        {"pitchfollow", "Pitch Follow Speed", 0.3f},
        {"input", "Input", 0.5f},    {"main", "Main", 0.5f},
        {"unison", "Unison", 0.5f},
    };
    for (const auto& p : floatParameters)
        layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{p.id, 0}, p.name, unitRange,
                                                               p.defaultValue));
    return layout;
}

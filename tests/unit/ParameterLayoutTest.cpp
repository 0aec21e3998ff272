/*
 * Checks the processor's host-facing parameters: exactly eight, in a fixed order, with their IDs,
 * names, defaults and types. Every non-boolean parameter has a linear 0 to 1 range in steps of
 * 0.001, and the value tree state starts each one at its default. A second test shows that this
 * range makes the raw value equal to the normalised one.
 */
#include "processor/BrindlemorrowAudioProcessor.h"

#include <gtest/gtest.h>

TEST(ParameterLayout, EightParametersInHostOrder)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;
        bool isBool;
    };
    const Expected expected[] = {
        {"enable", "Enable", 1.0f, true},
        {"deess", "De-Esser", 0.0f, false},
        {"comp", "MBComp", 0.0f, false},
        {"top", "Top", 0.5f, false},
        {"pitchfollow", "Pitch Follow Speed", 0.3f, false},
        {"input", "Input", 0.5f, false},
        {"main", "Main", 0.5f, false},
        {"unison", "Unison", 0.5f, false},
    };

    BrindlemorrowAudioProcessor p;
    const auto& parameters = p.getParameters();
    // Fails at once on a different count, because the loop below indexes eight entries.
    ASSERT_EQ(parameters.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto& e = expected[i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), e.id);
        EXPECT_EQ(ranged->getVersionHint(), 0);
        EXPECT_EQ(ranged->getName(100), e.name);
        EXPECT_EQ(ranged->getLabel(), "");
        EXPECT_TRUE(ranged->isAutomatable());
        EXPECT_FALSE(ranged->isMetaParameter());
        EXPECT_EQ(ranged->getDefaultValue(), e.defaultValue) << e.id;
        // The raw value held by the value tree state must match the parameter's reported default.
        EXPECT_EQ(p.apvts.getRawParameterValue(e.id)->load(), e.defaultValue) << e.id;
        EXPECT_EQ(dynamic_cast<juce::AudioParameterBool*>(ranged) != nullptr, e.isBool) << e.id;

        if (!e.isBool)
        {
            const auto& range = ranged->getNormalisableRange();
            EXPECT_EQ(range.start, 0.0f);
            EXPECT_EQ(range.end, 1.0f);
            EXPECT_EQ(range.interval, 0.001f);
            EXPECT_EQ(range.skew, 1.0f);
            EXPECT_FALSE(range.symmetricSkew);
        }
    }
    // The processor reports no bypass parameter; "enable" is an ordinary boolean parameter.
    EXPECT_EQ(p.getBypassParameter(), nullptr);
}

TEST(ParameterLayout, RawValueEqualsNormalisedValueOnTheGrid)
{
    BrindlemorrowAudioProcessor p;
    auto* top = p.apvts.getParameter("top");
    top->setValueNotifyingHost(0.3f);
    // With a 0 to 1 range and a skew of 1, the raw and normalised values coincide. The value 0.3
    // is snapped to the 0.001 grid, so it is compared within float rounding.
    EXPECT_EQ(p.apvts.getRawParameterValue("top")->load(), top->getValue());
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("top")->load(), 0.3f);
}

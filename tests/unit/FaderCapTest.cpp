/*
 * Tests how the fader look-and-feels place and choose the cap picture. Pure checks cover
 * `faderCapPosition` placement and rounding and the `faderCapIsLit` rule. Rendering checks draw a
 * 45 × 210 slider shaped like the editor's fader through each look-and-feel. First,
 * `ArgumentProbe` confirms the track geometry JUCE passes in. Then `showsCapAt` looks for the
 * cap's opaque pixels at the expected row. The last test shows that other slider styles, and an
 * invalid chosen picture, render exactly like `LookAndFeel_V4`.
 */
#include "lookandfeel/FaderCap.h"
#include "BrindlemorrowPictures.h"
#include "lookandfeel/SliderLookAndFeels.h"
#include "support/ImageCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr int capW = 45;
constexpr int capH = 89;

// This mirrors the slider position JUCE passes for the editor's track, whose top is at 12 and
// length is 186. For example, value 0.5 gives 12 + 0.5 × 186 = 105, and value 0 gives 198.
// `FrameworkPassesTheTrackTheTableAssumes` checks this against the real framework.
float sliderPosFor(double value)
{
    return static_cast<float>(12.0 + (1.0 - value) * 186.0);
}

TEST(FaderCap, WorkedPlacementTable)
{
    // The expected cap top row (dy) for each value. At the ends, value 1 puts the cap 3 pixels
    // above the component, and value 0 puts it at row 121.
    const std::pair<double, int> rows[] = {{1.0, -3}, {0.9, 8},   {0.75, 27}, {0.5, 59},
                                           {0.3, 84}, {0.1, 109}, {0.0, 121}};
    for (const auto& [value, dy] : rows)
    {
        const auto at = faderCapPosition(0, 45, sliderPosFor(value), 198.0f, 12, capW, capH);
        EXPECT_EQ(at.x, 0) << value;
        EXPECT_EQ(at.y, dy) << value;
    }
}

TEST(FaderCap, HorizontalCentringRoundsHalvesToEven)
{
    EXPECT_EQ(faderCapPosition(0, 46, 100.0f, 198.0f, 12, capW, capH).x, 0); // 0.5 rounds to 0
    EXPECT_EQ(faderCapPosition(0, 48, 100.0f, 198.0f, 12, capW, capH).x, 2); // 1.5 rounds to 2
    // With x = 10 and width 47, the spare 2 pixels halve to exactly 1 with no tie, giving 11.
    EXPECT_EQ(faderCapPosition(10, 47, 100.0f, 198.0f, 12, capW, capH).x, 11);
}

TEST(FaderCap, LitOnlyWhileOnAndReducingAtLeastATenth)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        juce::var enable, gr;
        bool lit;
    };
    // The cases below show the rule: enable must be strictly above 0.5 and gr must reach 0.1f. A
    // NaN or a void var in either property leaves the cap unlit.
    const Case cases[] = {
        {1.0, 0.1, true},                      // 0.1 in double counts as reaching 0.1f
        {1.0, 5.0, true},   {0.5, 5.0, false}, // strictly above 0.5
        {1.0, 0.09, false}, {1.0, 0.0999999, false},   {0.0, 20.0, false},        {1.0, nan, false},
        {nan, 5.0, false},  {juce::var(), 5.0, false}, {1.0, juce::var(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(faderCapIsLit(c.gr, c.enable), c.lit)
            << "enable " << c.enable.toString() << " gr " << c.gr.toString();
}

// Records what the framework hands a look-and-feel for the editor's fader shape.
struct ArgumentProbe : public juce::LookAndFeel_V4
{
    void drawLinearSlider(juce::Graphics&, int x_, int y_, int width_, int height_, float sliderPos_, float,
                          float maxPos, juce::Slider::SliderStyle, juce::Slider&) override
    {
        // Each call overwrites the fields, so after a render they hold the arguments of the latest
        // paint.
        x = x_, y = y_, width = width_, height = height_, sliderPos = sliderPos_, maxSliderPos = maxPos;
    }
    // The -1 starting values show that `drawLinearSlider` was never reached.
    int x = -1, y = -1, width = -1, height = -1;
    float sliderPos = -1.0f, maxSliderPos = -1.0f;
};

// A fader shaped like the editor's: 45 x 210, no text box, 0 to 1.
struct EditorShapedFader
{
    explicit EditorShapedFader(juce::LookAndFeel& lookAndFeel, double value = 0.5,
                               juce::Slider::SliderStyle style = juce::Slider::LinearVertical)
    {
        slider.setSliderStyle(style);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange(0.0, 1.0, 0.001);
        slider.setValue(value, juce::dontSendNotification);
        // The height of 210 leaves JUCE's vertical track running from 12 to 198, which is the
        // geometry the placement table relies on.
        slider.setBounds(0, 0, 45, 210);
        slider.setLookAndFeel(&lookAndFeel);
    }
    // This detaches the look-and-feel so the slider keeps no pointer to it. Each test declares its
    // look-and-feel before the fader, so the look-and-feel outlives the slider.
    ~EditorShapedFader() { slider.setLookAndFeel(nullptr); }

    // The snapshot paints the slider, which is what drives the look-and-feel's `drawLinearSlider`.
    juce::Image render() { return slider.createComponentSnapshot(slider.getLocalBounds(), true, 1.0f); }

    juce::Slider slider;
};

TEST(FaderCap, FrameworkPassesTheTrackTheTableAssumes)
{
    ArgumentProbe probe;
    for (const double value : {0.0, 0.3, 1.0})
    {
        EditorShapedFader fader(probe, value);
        fader.render();
        EXPECT_EQ(probe.x, 0);
        EXPECT_EQ(probe.y, 12);
        EXPECT_EQ(probe.width, 45);
        EXPECT_EQ(probe.height, 186);
        // Exact float equality holds because `sliderPosFor` converts the same arithmetic to float.
        EXPECT_EQ(probe.sliderPos, sliderPosFor(value)) << value;
        EXPECT_EQ(probe.maxSliderPos, 198.0f);
    }
}

// Whether the rendered fader shows the cap picture with its top row at dy (opaque pixels compared).
bool showsCapAt(const juce::Image& rendered, const juce::Image& cap, int dy)
{
    int compared = 0;
    for (int y = 0; y < cap.getHeight(); ++y)
        for (int x = 0; x < cap.getWidth(); ++x)
        {
            const auto c = cap.getPixelAt(x, y);
            if (c.getAlpha() != 255 || y + dy < 0 || y + dy >= rendered.getHeight())
                continue;
            if (rendered.getPixelAt(x, y + dy) != c)
                return false;
            ++compared;
        }
    // A minimum of 1000 matches keeps a cap that is mostly off-image, or a picture with almost no
    // opaque pixels, from passing on a handful of coincidences.
    return compared > 1000;
}

TEST(FaderCap, OneImageFaderDrawsItsCapAtTheRuledPlace)
{
    CustomLookAndFeel_TopSlider lookAndFeel;
    ASSERT_TRUE(lookAndFeel.thumbImage.isValid());
    for (const auto& [value, dy] : {std::pair{1.0, -3}, std::pair{0.5, 59}, std::pair{0.0, 121}})
    {
        EditorShapedFader fader(lookAndFeel, value);
        EXPECT_TRUE(showsCapAt(fader.render(), lookAndFeel.thumbImage, dy)) << value;
    }
}

TEST(FaderCap, MeteringFaderChoosesItsCapFromTheProperties)
{
    CustomLookAndFeel_DeEssSlider lookAndFeel;
    EditorShapedFader fader(lookAndFeel, 0.5);
    // The cap sits at dy 59 for value 0.5, and the indicator is 38 rows into the cap picture, so
    // on screen it starts at row 97.
    const juce::Rectangle<int> indicator{18, 59 + 38, 9, 4};
    auto greenPixels = [&]
    { return imagecompare::countPixels(fader.render(), indicator, imagecompare::isGreen); };

    EXPECT_EQ(greenPixels(), 0) << "no properties yet";
    fader.slider.getProperties().set("gr", 3.0);
    fader.slider.getProperties().set("enable", 1.0);
    // Once lit, all 9 × 4 = 36 indicator pixels must be green.
    EXPECT_EQ(greenPixels(), indicator.getWidth() * indicator.getHeight());
    EXPECT_TRUE(showsCapAt(fader.render(), lookAndFeel.activeThumbImage, 59));
    fader.slider.getProperties().set("enable", 0.0);
    EXPECT_EQ(greenPixels(), 0);
    EXPECT_TRUE(showsCapAt(fader.render(), lookAndFeel.thumbImage, 59));
}

TEST(FaderCap, OtherStylesAndInvalidPicturesGetTheDefaultSlider)
{
    juce::LookAndFeel_V4 plain;
    auto defaultLook = [&](double value, juce::Slider::SliderStyle style)
    {
        EditorShapedFader fader(plain, value, style);
        return fader.render();
    };

    CustomLookAndFeel_MainSlider mainLook;
    {
        EditorShapedFader horizontal(mainLook, 0.25, juce::Slider::LinearHorizontal);
        EXPECT_TRUE(
            imagecompare::samePixels(horizontal.render(), defaultLook(0.25, juce::Slider::LinearHorizontal)));
    }
    // Clearing the picture makes it invalid, and the vertical fader must then draw exactly as the
    // default look-and-feel does.
    mainLook.thumbImage = {};
    {
        EditorShapedFader vertical(mainLook, 0.25);
        EXPECT_TRUE(
            imagecompare::samePixels(vertical.render(), defaultLook(0.25, juce::Slider::LinearVertical)));
    }

    // A metering fader falls back only while the invalid picture is the chosen one.
    CustomLookAndFeel_CompSlider compLook;
    compLook.activeThumbImage = {};
    EditorShapedFader comp(compLook, 0.75);
    // While unlit the comp fader still uses its valid plain picture, at dy 27 for value 0.75 as in
    // the placement table.
    EXPECT_TRUE(showsCapAt(comp.render(), compLook.thumbImage, 27));
    comp.slider.getProperties().set("gr", 1.0);
    comp.slider.getProperties().set("enable", 1.0);
    EXPECT_TRUE(imagecompare::samePixels(comp.render(), defaultLook(0.75, juce::Slider::LinearVertical)));
}
} // namespace

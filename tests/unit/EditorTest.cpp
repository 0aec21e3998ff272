/*
 * Tests the editor that the processor creates: its fixed size, the bounds of its controls, how its
 * faders bind to parameters and answer the mouse, and what its timer tick carries from the
 * processor into the controls and the paint. A fixture builds a fresh processor and editor for
 * each test. Tests that need the tick to act call show() first, since a tick on an editor that is
 * not showing leaves the controls as they were. Parameters are written through the host-notifying
 * path and read back as raw values. Drawing is checked on snapshots by counting pixels of one
 * colour inside fixed rectangles.
 */
#include "BrindlemorrowPictures.h"
#include "editor/ValueText.h"
#include "support/EditorTestAccess.h"
#include "support/ImageCompare.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace
{
using Access = BrindlemorrowAudioProcessorEditorTestAccess;

// Each test gets its own processor and the editor that processor creates, so no parameter or meter
// value carries over between tests.
class EditorTest : public testing::Test
{
protected:
    // createEditor hands back a base-class pointer that editorBase owns; the dynamic_cast gives
    // the concrete type, and the assertion stops the test if the editor is of another type.
    void SetUp() override
    {
        editorBase.reset(processor.createEditor());
        editor = dynamic_cast<BrindlemorrowAudioProcessorEditor*>(editorBase.get());
        ASSERT_NE(editor, nullptr);
    }

    // Only an editor put on the desktop by show() has a window to take down; the others are left
    // as they are.
    void TearDown() override
    {
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
    }

    // Puts the editor in a window of its own, so that it counts as showing.
    void show()
    {
        editor->setVisible(true);
        editor->addToDesktop(0);
        ASSERT_TRUE(editor->isShowing());
    }

    // The value is given in the parameter's own range; convertTo0to1 turns it into the normalised
    // form that setValueNotifyingHost takes, the same path host automation uses.
    void setParameter(const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    // Reads the denormalised value the processor itself reads, not the slider's copy, so the tests
    // see what the audio side would see.
    float parameterValue(const char* id) { return processor.apvts.getRawParameterValue(id)->load(); }

    // Children are included and the scale is 1, so a pixel at (x, y) in the snapshot is the
    // editor's point (x, y), and the fixed rectangles below can be used directly.
    juce::Image snapshot() { return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f); }

    BrindlemorrowAudioProcessor processor;
    // Members are destroyed in reverse order of declaration, so the editor goes before the
    // processor it points to.
    std::unique_ptr<juce::AudioProcessorEditor> editorBase;
    BrindlemorrowAudioProcessorEditor* editor = nullptr;
};

TEST_F(EditorTest, ProcessorOffersThisEditor)
{
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(editor->getWidth(), 736);
    EXPECT_EQ(editor->getHeight(), 474);
    EXPECT_FALSE(editor->isResizable());
}

TEST_F(EditorTest, ControlsSitAtTheirFixedBounds)
{
    EXPECT_EQ(Access::enableButton(*editor).getBounds(), juce::Rectangle<int>(65, 29, 44, 59));
    EXPECT_EQ(Access::logoButton(*editor).getBounds(), juce::Rectangle<int>(427, 45, 256, 33));
    EXPECT_EQ(Access::notificationButton(*editor).getBounds(), juce::Rectangle<int>(427, 20, 24, 24));

    const std::map<juce::String, int> faderX{{"deess", 65},        {"comp", 158},  {"top", 251},
                                             {"pitchfollow", 345}, {"input", 531}, {"main", 624},
                                             {"unison", 438}};
    // at() throws for an id missing from the map, so a fader with an unexpected parameter fails
    // the test instead of being skipped.
    for (const auto& [slider, id] : Access::faders(*editor))
        EXPECT_EQ(slider->getBounds(), juce::Rectangle<int>(faderX.at(id), 182, 45, 210)) << id;

    // Every value text ends five pixels right of its fader.
    for (const auto& slot : valueTextSlots)
        EXPECT_EQ(slot.x + slot.width, faderX.at(slot.parameterId) + 45 + 5) << slot.parameterId;

    // The editor re-lays its controls the same way at any size.
    editor->setSize(900, 600);
    // Even at 900 by 600 the de-esser fader keeps its place and size.
    EXPECT_EQ(Access::deEssSlider(*editor).getBounds(), juce::Rectangle<int>(65, 182, 45, 210));
}

TEST_F(EditorTest, FadersAreImageFadersBoundToTheirParameters)
{
    for (const auto& [slider, id] : Access::faders(*editor))
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(slider->getSliderStyle(), juce::Slider::LinearVertical);
        EXPECT_EQ(slider->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ(slider->getMinimum(), 0.0);
        EXPECT_EQ(slider->getMaximum(), 1.0);
        EXPECT_FLOAT_EQ(static_cast<float>(slider->getInterval()), 0.001f);
        // At construction each fader already shows its parameter's current value.
        EXPECT_FLOAT_EQ(static_cast<float>(slider->getValue()), parameterValue(id));
        EXPECT_TRUE(slider->isDoubleClickReturnEnabled());
    }
    EXPECT_NE(dynamic_cast<CustomLookAndFeel_DeEssSlider*>(&Access::deEssSlider(*editor).getLookAndFeel()),
              nullptr);
    EXPECT_NE(dynamic_cast<CustomLookAndFeel_CompSlider*>(&Access::compSlider(*editor).getLookAndFeel()),
              nullptr);
    EXPECT_NE(dynamic_cast<NoDefaultToggleLAF*>(&Access::enableButton(*editor).getLookAndFeel()), nullptr);
    EXPECT_NE(
        dynamic_cast<CustomLookAndFeel_NoticationBtn*>(&Access::notificationButton(*editor).getLookAndFeel()),
        nullptr);
}

// Mouse events as the framework would deliver them to a fader.
juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                         juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The same time stands for the event and for the press, and the last flag marks a drag
    // whenever the position has moved from where the button went down.
    return {juce::Desktop::getInstance().getMainMouseSource(),
            position,
            mods,
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &c,
            &c,
            now,
            downPosition,
            now,
            clicks,
            position != downPosition};
}

void dragVertically(juce::Slider& slider, float fromY, float toY)
{
    // x = 22 lies near the middle of a fader 45 pixels wide.
    const juce::Point<float> down{22.0f, fromY};
    const juce::Point<float> to{22.0f, toY};
    const juce::ModifierKeys button{juce::ModifierKeys::leftButtonModifier};
    // The handlers are called directly instead of going through the desktop's dispatch, so the
    // editor does not need to be showing.
    slider.mouseDown(mouseAt(slider, down, down, button, 1));
    slider.mouseDrag(mouseAt(slider, to, down, button, 1));
    slider.mouseUp(mouseAt(slider, to, down, {}, 1));
}

TEST_F(EditorTest, DoubleClickAndAltClickReturnToTheDefault)
{
    const std::pair<const char*, float> defaults[] = {{"deess", 0.0f},       {"comp", 0.0f},  {"top", 0.5f},
                                                      {"pitchfollow", 0.3f}, {"input", 0.5f}, {"main", 0.5f},
                                                      {"unison", 0.5f}};
    for (const auto& [slider, id] : Access::faders(*editor))
    {
        SCOPED_TRACE(id);
        // The init-capture copies id because a structured binding cannot be captured by a lambda
        // in C++17.
        const float expected = std::find_if(std::begin(defaults), std::end(defaults),
                                            [id = id](const auto& d) { return juce::String(d.first) == id; })
                                   ->second;
        const juce::Point<float> at{22.0f, 100.0f};

        // 0.8 differs from every default, so a change back to the default can be seen.
        setParameter(id, 0.8f);
        slider->mouseDoubleClick(mouseAt(*slider, at, at, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_FLOAT_EQ(parameterValue(id), expected);

        setParameter(id, 0.8f);
        const juce::ModifierKeys altClick{juce::ModifierKeys::altModifier |
                                          juce::ModifierKeys::leftButtonModifier};
        // An alt-click is a press and release at the same point with alt held; no drag happens in
        // between.
        slider->mouseDown(mouseAt(*slider, at, at, altClick, 1));
        slider->mouseUp(mouseAt(*slider, at, at, juce::ModifierKeys::altModifier, 1));
        EXPECT_FLOAT_EQ(parameterValue(id), expected);
    }
}

TEST_F(EditorTest, DraggingMovesByDistanceOverThreeHundredPixels)
{
    auto& slider = Access::deEssSlider(*editor);
    const juce::Point<float> at{22.0f, 50.0f};

    setParameter("deess", 0.0f);
    slider.mouseDown(mouseAt(slider, at, at, juce::ModifierKeys::leftButtonModifier, 1));
    slider.mouseUp(mouseAt(slider, at, at, {}, 1));
    // The press and release at y = 50 with no movement leave the value at 0, so the fader only
    // moves by dragging.
    EXPECT_EQ(parameterValue("deess"), 0.0f) << "a click does not jump to the mouse";

    // Dragging up 150 pixels, from 200 to 50, moves 0 to 0.5, which means 300 pixels cover the
    // whole range. Dragging up 325 pixels, from 205 to -120, would reach 1.083 and stops at 1;
    // dragging down from 0 stays at 0.
    dragVertically(slider, 200.0f, 50.0f);
    EXPECT_FLOAT_EQ(parameterValue("deess"), 0.5f);

    setParameter("deess", 0.0f);
    dragVertically(slider, 205.0f, -120.0f);
    EXPECT_FLOAT_EQ(parameterValue("deess"), 1.0f);

    setParameter("deess", 0.0f);
    dragVertically(slider, 20.0f, 200.0f);
    EXPECT_FLOAT_EQ(parameterValue("deess"), 0.0f);
}

TEST_F(EditorTest, NotificationButtonFollowsTheUpdateFlagWhileShowing)
{
    auto& button = Access::notificationButton(*editor);
    // Hidden at first even though its toggle state is already on.
    EXPECT_FALSE(button.isVisible());
    EXPECT_TRUE(button.getToggleState());

    BrindlemorrowAudioProcessorTestAccess::finishUpdateCheck(processor);
    processor.updateAvailable = true;
    editor->timerCallback();
    EXPECT_FALSE(button.isVisible()) << "a tick does nothing while the editor is not showing";
    EXPECT_FALSE(Access::deEssSlider(*editor).getProperties().contains("gr"));

    show();
    editor->timerCallback();
    EXPECT_TRUE(button.isVisible());

    // The badge is drawn over the panel: a red disc at the button's place.
    const auto image = snapshot();
    // At the snapshot point (432, 32) the badge is red, and at (439, 26) it is white.
    EXPECT_TRUE(imagecompare::isRed(image.getPixelAt(427 + 5, 20 + 12)));
    EXPECT_EQ(image.getPixelAt(427 + 12, 20 + 6), juce::Colours::white);

    processor.updateAvailable = false;
    editor->timerCallback();
    EXPECT_FALSE(button.isVisible());
}

TEST_F(EditorTest, TickCopiesMetersAndEnableIntoTheMeteringFaders)
{
    show();
    // The meters are written directly, as the audio thread would write them.
    processor.deEssReductionDb = 2.5;
    processor.compReductionDb = 0.05;
    setParameter("enable", 0.0f);
    editor->timerCallback();

    auto& deEss = Access::deEssSlider(*editor).getProperties();
    auto& comp = Access::compSlider(*editor).getProperties();
    // The tick stores each meter's reduction under "gr" and the enable value under "enable" in the
    // fader's properties; "enable" is stored as a double, not as a bool.
    EXPECT_EQ(static_cast<double>(deEss["gr"]), 2.5);
    EXPECT_EQ(static_cast<double>(comp["gr"]), 0.05);
    EXPECT_EQ(static_cast<double>(deEss["enable"]), 0.0);
    EXPECT_TRUE(deEss["enable"].isDouble());

    // Only the de-esser reduces by 0.1 dB or more, and its cap lights once the plug-in is on.
    const juce::Rectangle<int> deEssIndicator{65 + 18, 182 + 121 + 38, 9, 4}; // "deess" at 0: dy 121
    const juce::Rectangle<int> compIndicator{158 + 18, 182 + 121 + 38, 9, 4};
    // With the plug-in off, the de-esser's 2.5 dB lights nothing.
    EXPECT_EQ(imagecompare::countPixels(snapshot(), deEssIndicator, imagecompare::isGreen), 0);
    setParameter("enable", 1.0f);
    editor->timerCallback();
    EXPECT_EQ(static_cast<double>(comp["enable"]), 1.0);
    const auto image = snapshot();
    // 36 is the whole 9 by 4 indicator. The compressor's 0.05 dB, below 0.1, keeps its indicator
    // dark.
    EXPECT_EQ(imagecompare::countPixels(image, deEssIndicator, imagecompare::isGreen), 36);
    EXPECT_EQ(imagecompare::countPixels(image, compIndicator, imagecompare::isGreen), 0);
}

TEST_F(EditorTest, LampShowsOnlyWhileEnabled)
{
    // The lamp covers 8 by 3 = 24 pixels, all of them red while the plug-in is on. A snapshot
    // paints without the editor showing, so this test needs no show().
    const juce::Rectangle<int> lampIndicator{65 + 18, 29 + 8, 8, 3};
    const auto background = juce::ImageCache::getFromMemory(BrindlemorrowPictures::backgroundPng,
                                                            BrindlemorrowPictures::backgroundPngSize);

    setParameter("enable", 1.0f);
    EXPECT_EQ(imagecompare::countPixels(snapshot(), lampIndicator, imagecompare::isRed), 24);

    // Host automation shows at the next paint, with the artwork's own unlit switch.
    setParameter("enable", 0.0f);
    const auto off = snapshot();
    EXPECT_EQ(imagecompare::countPixels(off, lampIndicator, imagecompare::isRed), 0);
    // When off, the pixel is the background artwork's own pixel, so nothing is drawn over it.
    EXPECT_EQ(off.getPixelAt(65 + 21, 29 + 9), background.getPixelAt(65 + 21, 29 + 9));
}

TEST_F(EditorTest, DropOutWarningOnlyWhileOverloaded)
{
    show();
    // This is the same rectangle the drawn-text tests use as the warning's place.
    const juce::Rectangle<int> warningArea{155, 80, 300, 100};
    auto redPixels = [&] { return imagecompare::countPixels(snapshot(), warningArea, imagecompare::isRed); };

    EXPECT_EQ(redPixels(), 0);
    processor.cpuOverloaded = true;
    editor->timerCallback();
    EXPECT_TRUE(Access::showDropOutWarning(*editor));
    // More than 100 red pixels: the warning has drawn, not just a stray pixel.
    EXPECT_GT(redPixels(), 100);

    processor.cpuOverloaded = false;
    editor->timerCallback();
    EXPECT_FALSE(Access::showDropOutWarning(*editor));
    EXPECT_EQ(redPixels(), 0);
}

TEST_F(EditorTest, ValueTextsFollowHostAutomation)
{
    // This band covers the value text under the "top" fader.
    const juce::Rectangle<int> topText{231, 411, 70, 20};
    const auto atDefault = snapshot().getClippedImage(topText).createCopy();

    setParameter("top", 1.0f);
    const auto atMaximum = snapshot().getClippedImage(topText).createCopy();
    EXPECT_FALSE(imagecompare::samePixels(atDefault, atMaximum));

    setParameter("top", 0.5f);
    // Setting the value back to 0.5 gives exactly the first pixels again, so the text is drawn
    // from the current value each time.
    EXPECT_TRUE(imagecompare::samePixels(snapshot().getClippedImage(topText).createCopy(), atDefault));

    // The raw value that paint reads gives the worked text.
    setParameter("input", 0.45f);
    EXPECT_EQ(makeValueText(ValueTextKind::levelGain, parameterValue("input")), "-0.5dB");
}

TEST(EditorLifecycle, EditorsComeAndGoAndSharePictures)
{
    using Editor = BrindlemorrowAudioProcessorEditor;
    BrindlemorrowAudioProcessor processor;

    // Five editors are created, painted once and destroyed in turn, against the same processor.
    for (int i = 0; i < 5; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        editor->createComponentSnapshot(editor->getLocalBounds());
    }

    auto first = std::make_unique<Editor>(processor);
    auto second = std::make_unique<Editor>(processor);
    // The pointer to the thumb image's pixel data identifies the picture that is shared.
    const auto* shared = Access::deEssLookAndFeel(*first).thumbImage.getPixelData();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(Access::deEssLookAndFeel(*second).thumbImage.getPixelData(), shared);
    // The notification button's normal and down images point at the same pixel data as the fader
    // thumbs, for both editors.
    EXPECT_EQ(Access::notificationButton(*first).getNormalImage().getPixelData(), shared);
    EXPECT_EQ(Access::notificationButton(*second).getDownImage().getPixelData(), shared);

    // Destroying one editor leaves the other still holding the shared data and able to paint.
    first.reset();
    second->createComponentSnapshot(second->getLocalBounds());
    EXPECT_EQ(Access::deEssLookAndFeel(*second).thumbImage.getPixelData(), shared);
}
} // namespace

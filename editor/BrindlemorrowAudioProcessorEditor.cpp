/*
 * Shows a fixed-size panel made of a background picture, an enable lamp, seven vertical faders
 * bound to parameters, value texts under the faders and an optional drop-out warning, all
 * repainted on a timer. The timer also copies the processor's atomic status and meter values into
 * the faders' properties and into the update badge's visibility. A click on the logo or on the
 * badge opens the About box, first through an update prompt when an update is flagged. The modal
 * windows answer through callbacks that hold safe pointers, so a result that arrives after the
 * editor is gone is dropped.
 */
#include "editor/BrindlemorrowAudioProcessorEditor.h"

#include "BrindlemorrowPictures.h"
#include "editor/AboutTexts.h"
#include "editor/DisplayLanguage.h"
#include "editor/ValueText.h"
#include "update/MakerSite.h"

namespace
{
constexpr int editorWidth = 736;
constexpr int editorHeight = 474;
// 33 ms gives about 30 ticks a second.
constexpr int timerIntervalMs = 33;

// The artwork's fixed places.
constexpr int faderY = 182;
constexpr int faderWidth = 45;
constexpr int faderHeight = 210;
const juce::Rectangle<int> enableBounds{65, 29, 44, 59};
const juce::Rectangle<int> logoBounds{427, 45, 256, 33};
const juce::Rectangle<int> notificationBounds{427, 20, 24, 24};

constexpr float valueTextY = 415.0f;
constexpr float valueTextHeight = 10.0f;
constexpr float valueTextFontHeight = 18.0f;
const juce::Colour groundColour{0xff555555};
const juce::Colour valueTextColour{0xfff5f5f5};
const juce::Colour warningColour{0xffff0000};
constexpr float warningFontHeight = 20.0f;
const juce::Rectangle<float> warningBounds{155.0f, 80.0f, 300.0f, 100.0f};

// ImageCache keeps decoded pictures for a while, so paint can fetch them each frame without
// decoding each time.
juce::Image loadPicture(const unsigned char* data, int size)
{
    return juce::ImageCache::getFromMemory(data, size);
}

void drawAtNaturalSize(juce::Graphics& g, const juce::Image& picture, int x, int y)
{
    const int w = picture.getWidth();
    const int h = picture.getHeight();
    // The source and destination rectangles have the same size, so the picture is drawn unscaled.
    g.drawImage(picture, x, y, w, h, 0, 0, w, h);
}

// Draws a text right-aligned in its place as drawText does, except where drawText would cut it short:
// a typeface may set a text a little wider than its place (DejaVu Sans the drop-out warning, IPAexGothic
// "100 %"), and then it is narrowed to fit instead.
void drawWholeText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    const auto font = g.getCurrentFont();
    juce::GlyphArrangement whole;
    juce::GlyphArrangement curtailed;
    whole.addLineOfText(font, text, 0.0f, 0.0f);
    // The curtailed line keeps only the glyphs that fit in the width, with no ellipsis since the
    // last argument is false; fewer glyphs than the whole line means the text overflows.
    curtailed.addCurtailedLineOfText(font, text, 0.0f, 0.0f, area.getWidth(), false);

    // drawFittedText may narrow the text to keep it whole on one line, where drawText would cut it
    // short.
    if (curtailed.getNumGlyphs() < whole.getNumGlyphs())
        g.drawFittedText(text, area.toNearestInt(), juce::Justification::centredRight, 1);
    else
        g.drawText(text, area, juce::Justification::centredRight, true);
}
} // namespace

BrindlemorrowAudioProcessorEditor::BrindlemorrowAudioProcessorEditor(
    BrindlemorrowAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit), audioProcessor(processorToEdit)
{
    // The process-wide default look-and-feel resolves every default sans-serif font, the value texts and
    // the windows' texts alike; the choice outlives this editor on purpose.
    const auto typefaceName = interfaceTypefaceForLanguage(getUserDisplayLanguage(),
                                                           [] { return juce::Font::findAllTypefaceNames(); });
    // An empty name leaves the look-and-feel's own default font in place.
    if (typefaceName.isNotEmpty())
        juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypefaceName(typefaceName);

    enableButton.setButtonText({});
    enableButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    enableButton.addListener(this);
    enableButton.setWantsKeyboardFocus(false);
    enableButton.setLookAndFeel(&enableButtonLookAndFeel);
    addAndMakeVisible(enableButton);
    // The attachment keeps the toggle and the "enable" parameter in step in both directions.
    enableAttachment = std::make_unique<ButtonAttachment>(audioProcessor.apvts, "enable", enableButton);

    setUpFader(deEssSlider, deEssAttachment, "deess", deEssSliderLookAndFeel);
    setUpFader(compSlider, compAttachment, "comp", compSliderLookAndFeel);
    setUpFader(topSlider, topAttachment, "top", topSliderLookAndFeel);
    setUpFader(followSlider, followAttachment, "pitchfollow", followSliderLookAndFeel);
    setUpFader(inputSlider, inputAttachment, "input", inputSliderLookAndFeel);
    setUpFader(mainSlider, mainAttachment, "main", mainSliderLookAndFeel);
    setUpFader(unisonSlider, unisonAttachment, "unison", unisonSliderLookAndFeel);

    addAndMakeVisible(notificationButton);
    notificationButton.setLookAndFeel(&notificationButtonLookAndFeel);
    notificationButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    notificationButton.setToggleState(true, juce::dontSendNotification);
    notificationButton.addListener(this);
    // The badge stays hidden until the timer sees an update flagged.
    notificationButton.setVisible(false);
    // The badge's look-and-feel ignores the picture, but an image button only draws while it holds a
    // valid one.
    const auto badgeImage =
        loadPicture(BrindlemorrowPictures::deEssCapPng, BrindlemorrowPictures::deEssCapPngSize);
    // The same picture serves the normal, over and down states, at full opacity with no overlay
    // colour. The button keeps its bounds, and a hit-test threshold of 0 makes its whole rectangle
    // clickable.
    notificationButton.setImages(false, false, false, badgeImage, 1.0f, juce::Colours::transparentBlack,
                                 badgeImage, 1.0f, juce::Colours::transparentBlack, badgeImage, 1.0f,
                                 juce::Colours::transparentBlack, 0.0f);

    logoButton.setName("logo");
    addAndMakeVisible(logoButton);
    logoButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    logoButton.addListener(this);
    logoButton.setWantsKeyboardFocus(false);

    // Changing the size calls resized, which places every control.
    setSize(editorWidth, editorHeight);
    // The timer starts after every control exists, since the callback touches them.
    startTimer(timerIntervalMs);
}

BrindlemorrowAudioProcessorEditor::~BrindlemorrowAudioProcessorEditor()
{
    // The timer stops first, so no tick runs while the controls let go of their look-and-feels.
    stopTimer();

    // The look-and-feels are members, so every control must let go of them first.
    enableButton.setLookAndFeel(nullptr);
    for (auto* slider :
         {&deEssSlider, &compSlider, &topSlider, &followSlider, &inputSlider, &mainSlider, &unisonSlider})
        slider->setLookAndFeel(nullptr);
    notificationButton.setLookAndFeel(nullptr);
    logoButton.setLookAndFeel(nullptr);
}

void BrindlemorrowAudioProcessorEditor::setUpFader(juce::Slider& slider,
                                                   std::unique_ptr<SliderAttachment>& attachment,
                                                   const juce::String& parameterId,
                                                   juce::LookAndFeel& faderLookAndFeel)
{
    // A double-click or an Alt-click returns the fader to its parameter's default.
    auto* parameter = audioProcessor.apvts.getParameter(parameterId);
    // getDefaultValue is normalised to 0..1, and convertFrom0to1 maps it into the parameter's own
    // range, which is the range the slider works in.
    const double defaultValue = parameter->convertFrom0to1(parameter->getDefaultValue());

    slider.setSliderStyle(juce::Slider::LinearVertical);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setMouseDragSensitivity(300);
    slider.setDoubleClickReturnValue(true, defaultValue, juce::ModifierKeys::altModifier);
    // A click on the track leaves the thumb where it is; only dragging moves the value.
    slider.setSliderSnapsToMousePosition(false);
    addAndMakeVisible(slider);
    // The attachment gives the slider its range and its current value from the parameter.
    attachment = std::make_unique<SliderAttachment>(audioProcessor.apvts, parameterId, slider);
    slider.setLookAndFeel(&faderLookAndFeel);
}

void BrindlemorrowAudioProcessorEditor::paint(juce::Graphics& g)
{
    auto& apvts = audioProcessor.apvts;

    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // The ground colour shows wherever the background picture is transparent or falls short.
    g.fillAll(groundColour);
    g.setOpacity(1.0f);

    drawAtNaturalSize(
        g, loadPicture(BrindlemorrowPictures::backgroundPng, BrindlemorrowPictures::backgroundPngSize), 0, 0);

    // A raw value above 0.5 counts as on, and the lamp picture is then laid over the background.
    if (apvts.getRawParameterValue("enable")->load() > 0.5f)
        drawAtNaturalSize(
            g, loadPicture(BrindlemorrowPictures::enableLampPng, BrindlemorrowPictures::enableLampPngSize),
            enableBounds.getX(), enableBounds.getY());

    // The font is restored after the loop, so the drawing that follows starts from the font paint
    // began with.
    const auto savedFont = g.getCurrentFont();
    g.setFont(valueTextFontHeight);
    g.setColour(valueTextColour);
    // Each slot gives a parameter, a formatting kind and a horizontal place; all slots share one
    // row at valueTextY.
    for (const auto& slot : valueTextSlots)
    {
        const float value = apvts.getRawParameterValue(slot.parameterId)->load();
        drawWholeText(g, makeValueText(slot.kind, value),
                      juce::Rectangle<float>(static_cast<float>(slot.x), valueTextY,
                                             static_cast<float>(slot.width), valueTextHeight));
    }
    g.setFont(savedFont);

    // The timer sets this flag from the processor's overload state, so the warning appears or goes
    // at the next repaint.
    if (showDropOutWarning)
    {
        const auto fontBeforeWarning = g.getCurrentFont();
        g.setFont(warningFontHeight);
        g.setColour(warningColour);
        drawWholeText(g, "DROP OUT: Set a larger buffer size.", warningBounds);
        g.setFont(fontBeforeWarning);
    }
}

void BrindlemorrowAudioProcessorEditor::resized()
{
    enableButton.setBounds(enableBounds);
    deEssSlider.setBounds(65, faderY, faderWidth, faderHeight);
    compSlider.setBounds(158, faderY, faderWidth, faderHeight);
    topSlider.setBounds(251, faderY, faderWidth, faderHeight);
    followSlider.setBounds(345, faderY, faderWidth, faderHeight);
    inputSlider.setBounds(531, faderY, faderWidth, faderHeight);
    mainSlider.setBounds(624, faderY, faderWidth, faderHeight);
    // The unison fader sits between the follow and input faders at x 438, although it is set up
    // last.
    unisonSlider.setBounds(438, faderY, faderWidth, faderHeight);
    logoButton.setBounds(logoBounds);
    notificationButton.setBounds(notificationBounds);
}

void BrindlemorrowAudioProcessorEditor::timerCallback()
{
    // A hidden editor skips both the reads and the repaint; the next tick while it is shown
    // catches up.
    if (!isShowing())
        return;

    // Relaxed loads: each value is read on its own, with no ordering against other data.
    notificationButton.setVisible(audioProcessor.updateAvailable.load(std::memory_order_relaxed));
    showDropOutWarning = audioProcessor.cpuOverloaded.load(std::memory_order_relaxed);

    // The gain-reduction readings reach the faders as component properties under "gr".
    deEssSlider.getProperties().set("gr", audioProcessor.deEssReductionDb.load(std::memory_order_relaxed));
    compSlider.getProperties().set("gr", audioProcessor.compReductionDb.load(std::memory_order_relaxed));

    const auto enable = static_cast<double>(audioProcessor.apvts.getRawParameterValue("enable")->load());
    // Both dynamics faders also get the enable parameter's raw value as a double property.
    deEssSlider.getProperties().set("enable", enable);
    compSlider.getProperties().set("enable", enable);

    // One repaint per tick redraws the lamp, the value texts and the warning from fresh values.
    repaint();
}

// The modal manager owns a window's callback and runs it once after the window has left its modal
// state, also when the editor has been destroyed meanwhile: then the safe pointer is null.
struct BrindlemorrowAudioProcessorEditor::UpdatePromptCallback
{
    juce::Component::SafePointer<BrindlemorrowAudioProcessorEditor> editor;
    // The About texts travel with the callback, so a declined prompt shows the About box in the
    // language the prompt used.
    juce::String aboutTitle;
    juce::String aboutMessage;

    void operator()(int result) const
    {
        if (auto* e = editor.getComponent())
            e->onUpdatePromptResult(result, aboutTitle, aboutMessage);
    }
};

struct BrindlemorrowAudioProcessorEditor::AboutDismissCallback
{
    juce::Component::SafePointer<BrindlemorrowAudioProcessorEditor> editor;

    void operator()(int result) const
    {
        if (auto* e = editor.getComponent())
            e->onAboutDismissed(result);
    }
};

void BrindlemorrowAudioProcessorEditor::buttonClicked(juce::Button* button)
{
    // The logo and the update badge lead to the same place; the enable toggle's clicks reach its
    // parameter through the attachment.
    if (button == &logoButton || button == &notificationButton)
        showAboutBox();
}

void BrindlemorrowAudioProcessorEditor::showAboutBox()
{
    // One reading of the language decides every text of this click, also those shown after the prompt.
    const bool japanese = usesJapaneseTexts(getUserDisplayLanguage());
    // The About texts are built before the branch, because both paths show them.
    const auto about = makeAboutTexts(japanese);

    // With no update flagged, the About box opens directly, without the prompt.
    if (!audioProcessor.updateAvailable.load(std::memory_order_relaxed))
    {
        showAboutWindow(about.title, about.message);
        return;
    }

    const auto prompt = makeUpdatePromptTexts(japanese);
    // Replacing the unique_ptr deletes any earlier prompt window still held there.
    updatePromptWindow = std::make_unique<juce::AlertWindow>(prompt.title, prompt.message,
                                                             juce::MessageBoxIconType::WarningIcon, nullptr);
    updatePromptWindow->addButton(prompt.firstButton, 1);
    updatePromptWindow->addButton(prompt.secondButton, 2);
    // The window goes modal without blocking: enterModalState returns at once, and the callback
    // later receives the number of the button pressed. The final false keeps ownership in
    // updatePromptWindow instead of handing it to the modal manager.
    updatePromptWindow->enterModalState(
        true, juce::ModalCallbackFunction::create(UpdatePromptCallback{this, about.title, about.message}),
        false);
    updatePromptWindow->grabKeyboardFocus();
}

void BrindlemorrowAudioProcessorEditor::showAboutWindow(const juce::String& aboutTitle,
                                                        const juce::String& aboutMessage)
{
    aboutWindow = std::make_unique<juce::AlertWindow>(aboutTitle, juce::String(),
                                                      juce::MessageBoxIconType::NoIcon, nullptr);
    // OK answers 1, which AboutDismissCallback passes on.
    aboutWindow->addButton("  OK  ", 1);
    aboutWindow->setMessage(aboutMessage);
    aboutWindow->enterModalState(true, juce::ModalCallbackFunction::create(AboutDismissCallback{this}),
                                 false);
    aboutWindow->grabKeyboardFocus();
}

void BrindlemorrowAudioProcessorEditor::onUpdatePromptResult(int result, const juce::String& aboutTitle,
                                                             const juce::String& aboutMessage)
{
    // The window stays in its slot, hidden, until the next prompt replaces it.
    updatePromptWindow->exitModalState(result);
    updatePromptWindow->setVisible(false);

    // Result 1 opens MakerSite's root page in the browser and ends there; any other result falls
    // through to the About box.
    if (result == 1)
    {
        openInBrowser(juce::URL(MakerSite::rootPageAddress()));
        return;
    }

    showAboutWindow(aboutTitle, aboutMessage);
}

void BrindlemorrowAudioProcessorEditor::onAboutDismissed(int result)
{
    // The window is hidden and kept in aboutWindow until the next About box replaces it.
    aboutWindow->exitModalState(result);
    aboutWindow->setVisible(false);
}

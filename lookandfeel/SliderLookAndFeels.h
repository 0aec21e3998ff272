#pragma once

#include "BrindlemorrowPictures.h"
#include "lookandfeel/FaderCap.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Each fader has a look-and-feel of its own that draws its cap picture in place of the framework's
// slider. The classes differ only in their pictures, so one definition serves each kind.

// A fader with one cap picture.
#define BRINDLEMORROW_CAP_SLIDER_LOOK_AND_FEEL(ClassName, capPicture)                                        \
    struct ClassName : public juce::LookAndFeel_V4                                                           \
    {                                                                                                        \
        ClassName()                                                                                          \
        {                                                                                                    \
            thumbImage = juce::ImageCache::getFromMemory(BrindlemorrowPictures::capPicture,                  \
                                                         BrindlemorrowPictures::capPicture##Size);           \
        }                                                                                                    \
        ~ClassName() override = default;                                                                     \
                                                                                                             \
        /** Draws the cap at the value's place. */                                                           \
        void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,       \
                              float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,       \
                              juce::Slider& slider) override                                                 \
        {                                                                                                    \
            drawFaderCap(*this, thumbImage, g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,   \
                         style, slider);                                                                     \
        }                                                                                                    \
                                                                                                             \
        juce::Image thumbImage;                                                                              \
    };

// A metering fader: its cap lights while the plug-in is on and the stage reduces gain, as the editor's
// timer reports through the fader's "gr" and "enable" properties.
#define BRINDLEMORROW_LIT_CAP_SLIDER_LOOK_AND_FEEL(ClassName, capPicture, litCapPicture)                     \
    struct ClassName : public juce::LookAndFeel_V4                                                           \
    {                                                                                                        \
        ClassName()                                                                                          \
        {                                                                                                    \
            thumbImage = juce::ImageCache::getFromMemory(BrindlemorrowPictures::capPicture,                  \
                                                         BrindlemorrowPictures::capPicture##Size);           \
            activeThumbImage = juce::ImageCache::getFromMemory(BrindlemorrowPictures::litCapPicture,         \
                                                               BrindlemorrowPictures::litCapPicture##Size);  \
        }                                                                                                    \
        ~ClassName() override = default;                                                                     \
                                                                                                             \
        /** Draws the normal or the lit cap at the value's place. */                                         \
        void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,       \
                              float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,       \
                              juce::Slider& slider) override                                                 \
        {                                                                                                    \
            const auto& properties = slider.getProperties();                                                 \
            const bool lit = faderCapIsLit(properties["gr"], properties["enable"]);                          \
            drawFaderCap(*this, lit ? activeThumbImage : thumbImage, g, x, y, width, height, sliderPos,      \
                         minSliderPos, maxSliderPos, style, slider);                                         \
        }                                                                                                    \
                                                                                                             \
        juce::Image thumbImage;                                                                              \
        juce::Image activeThumbImage;                                                                        \
    };

/** The de-esser fader's cap, lit while the de-esser works. */
BRINDLEMORROW_LIT_CAP_SLIDER_LOOK_AND_FEEL(CustomLookAndFeel_DeEssSlider, deEssCapPng, deEssCapActivePng)
/** The compressor fader's cap, lit while the compressor works. */
BRINDLEMORROW_LIT_CAP_SLIDER_LOOK_AND_FEEL(CustomLookAndFeel_CompSlider, compCapPng, compCapActivePng)
/** The top fader's cap. */
BRINDLEMORROW_CAP_SLIDER_LOOK_AND_FEEL(CustomLookAndFeel_TopSlider, topCapPng)
/** The pitch-follow fader's cap. */
BRINDLEMORROW_CAP_SLIDER_LOOK_AND_FEEL(CustomLookAndFeel_FollowSlider, followCapPng)
/** The input fader's cap. */
BRINDLEMORROW_CAP_SLIDER_LOOK_AND_FEEL(CustomLookAndFeel_InputSlider, inputCapPng)
/** The output fader's cap. */
BRINDLEMORROW_CAP_SLIDER_LOOK_AND_FEEL(CustomLookAndFeel_MainSlider, mainCapPng)
/** The unison fader's cap. */
BRINDLEMORROW_CAP_SLIDER_LOOK_AND_FEEL(CustomLookAndFeel_UnisonSlider, unisonCapPng)

#undef BRINDLEMORROW_CAP_SLIDER_LOOK_AND_FEEL
#undef BRINDLEMORROW_LIT_CAP_SLIDER_LOOK_AND_FEEL

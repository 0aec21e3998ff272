#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Top-left corner of a fader cap picture of imgW x imgH for a vertical slider whose track the framework
    passes as x and width, with the thumb radius r and the positions of the value and of the maximum. The
    arithmetic is single precision in a fixed order so the cap lands on the same pixel on every build. */
juce::Point<int> faderCapPosition(int x, int width, float sliderPos, float maxSliderPos, int thumbRadius,
                                  int imgW, int imgH);

/** Whether a metering fader shows its lit cap: the plug-in is on ("enable" above 0.5) and the stage's gain
    reduction ("gr", in dB) reaches 0.1 dB in single precision. Missing values read as 0; NaN never lights. */
bool faderCapIsLit(const juce::var& gainReductionDb, const juce::var& enable);

/** Draws a vertical slider as the cap picture at its place; any other style, or an invalid picture, gets
    the framework's default slider. */
void drawFaderCap(juce::LookAndFeel_V4& lookAndFeel, const juce::Image& cap, juce::Graphics& g, int x, int y,
                  int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                  juce::Slider::SliderStyle style, juce::Slider& slider);

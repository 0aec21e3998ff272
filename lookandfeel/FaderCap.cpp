/*
 * Places and picks each fader's cap picture. drawFaderCap asks the look-and-feel for the thumb
 * radius, puts a vertical slider's cap where faderCapPosition says, and hands other styles to the
 * framework. faderCapIsLit chooses the lit picture.
 */
#include "lookandfeel/FaderCap.h"

juce::Point<int> faderCapPosition(int x, int width, float sliderPos, float maxSliderPos, int thumbRadius,
                                  int imgW, int imgH)
{
    const float centre = static_cast<float>(width) * 0.5f + static_cast<float>(x);
    const int dx = juce::roundToInt(centre - static_cast<float>(imgW) * 0.5f);

    // Halving in int first drops an odd pixel, so a 25-pixel cap gives 12.
    const auto half = static_cast<float>(imgH / 2);
    const auto r = static_cast<float>(thumbRadius);
    const float numerator = (maxSliderPos - half) - r;
    const float denominator = r + maxSliderPos;
    const float quotient = numerator / denominator;
    // With max 200, half 12, radius 8 and sliderPos 100, the quotient is 180 / 208 ≈ 0.865; times
    // 100 minus 8 gives 78.5, truncated to 78.
    const float t = quotient * sliderPos - r;
    return {dx, static_cast<int>(t)};
}

bool faderCapIsLit(const juce::var& gainReductionDb, const juce::var& enable)
{
    const auto gr = static_cast<double>(gainReductionDb);
    const auto en = static_cast<float>(static_cast<double>(enable));
    return en > 0.5f && static_cast<float>(gr) >= 0.1f;
}

void drawFaderCap(juce::LookAndFeel_V4& lookAndFeel, const juce::Image& cap, juce::Graphics& g, int x, int y,
                  int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                  juce::Slider::SliderStyle style, juce::Slider& slider)
{
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    const int radius = lookAndFeel.getSliderThumbRadius(slider);

    if (style == juce::Slider::LinearVertical && cap.isValid())
    {
        const int w = cap.getWidth();
        const int h = cap.getHeight();
        const auto at = faderCapPosition(x, width, sliderPos, maxSliderPos, radius, w, h);
        g.drawImage(cap, at.x, at.y, w, h, 0, 0, w, h, false);
        return;
    }

    // The qualified call skips virtual dispatch; calling the overridden drawLinearSlider would
    // loop back here.
    lookAndFeel.juce::LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos,
                                                       maxSliderPos, style, slider);
}

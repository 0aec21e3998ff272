#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Pixel helpers for tests that look at rendered components.
namespace imagecompare
{
/** True when both images have the same size and every pixel is equal. */
inline bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

/** Counts the pixels of an area that satisfy a test. */
inline int countPixels(const juce::Image& image, juce::Rectangle<int> area,
                       const std::function<bool(juce::Colour)>& test)
{
    int count = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test(image.getPixelAt(x, y)))
                ++count;
    return count;
}

/** Strong red, as the lamp and the overrun warning draw it. */
inline bool isRed(juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() < 110 && c.getBlue() < 110;
}

/** Bright green, as the lit cap's indicator. */
inline bool isGreen(juce::Colour c)
{
    return c.getGreen() > 200 && c.getRed() < 200 && c.getBlue() < 200;
}
} // namespace imagecompare

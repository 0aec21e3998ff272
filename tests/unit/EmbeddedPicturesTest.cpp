/*
 * Checks that each embedded picture is a well-formed 8-bit RGBA PNG of its listed size and decodes
 * through the JUCE image cache with alpha. The `pictures` table drives one parameterised test per
 * picture, named by its `name` field. A second test compares the plain and lit cap pictures pixel
 * by pixel: outside a small indicator rectangle they must match, and their bottom rows must be
 * transparent.
 */
#include "BrindlemorrowPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
namespace pics = BrindlemorrowPictures;

// One row of the table: the picture's bytes and byte count, plus the width and height its PNG
// header must declare.
struct Picture
{
    const char* name;
    const unsigned char* data;
    int size;
    int width;
    int height;
};

// Every dimension here is checked twice: against the IHDR header bytes and against the decoded
// `juce::Image`.
const Picture pictures[] = {
    {"backgroundPng", pics::backgroundPng, pics::backgroundPngSize, 736, 474},
    {"enableLampPng", pics::enableLampPng, pics::enableLampPngSize, 44, 59},
    {"deEssCapPng", pics::deEssCapPng, pics::deEssCapPngSize, 45, 89},
    {"deEssCapActivePng", pics::deEssCapActivePng, pics::deEssCapActivePngSize, 45, 89},
    {"compCapPng", pics::compCapPng, pics::compCapPngSize, 45, 89},
    {"compCapActivePng", pics::compCapActivePng, pics::compCapActivePngSize, 45, 89},
    {"topCapPng", pics::topCapPng, pics::topCapPngSize, 45, 89},
    {"followCapPng", pics::followCapPng, pics::followCapPngSize, 45, 89},
    {"unisonCapPng", pics::unisonCapPng, pics::unisonCapPngSize, 45, 89},
    {"inputCapPng", pics::inputCapPng, pics::inputCapPngSize, 45, 89},
    {"mainCapPng", pics::mainCapPng, pics::mainCapPngSize, 45, 89},
};

class EmbeddedPicture : public testing::TestWithParam<Picture>
{
};

// PNG stores chunk lengths, widths and heights most-significant byte first, so for example bytes
// 00 00 02 E0 give 736.
std::uint32_t bigEndian(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

TEST_P(EmbeddedPicture, IsAnRgbaPngOfItsSize)
{
    const auto& pic = GetParam();
    // The smallest acceptable file is the 8-byte signature, plus the 25-byte IHDR chunk (4 length
    // + 4 type + 13 data + 4 CRC), plus the 12-byte IEND chunk.
    ASSERT_GT(pic.size, 8 + 25 + 12);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_EQ(std::memcmp(pic.data, signature, 8), 0);

    // IHDR must be the first chunk. Its data starts at offset 8 within the chunk: width at 8,
    // height at 12, bit depth at 16, colour type at 17 and interlace method at 20.
    const unsigned char* ihdr = pic.data + 8;
    EXPECT_EQ(bigEndian(ihdr), 13u);
    EXPECT_EQ(std::memcmp(ihdr + 4, "IHDR", 4), 0);
    EXPECT_EQ(bigEndian(ihdr + 8), std::uint32_t(pic.width));
    EXPECT_EQ(bigEndian(ihdr + 12), std::uint32_t(pic.height));
    EXPECT_EQ(ihdr[16], 8) << "bit depth";
    EXPECT_EQ(ihdr[17], 6) << "colour type RGBA";
    EXPECT_EQ(ihdr[20], 0) << "not interlaced";
    // The file ends with IEND's 4-byte type followed by its 4-byte CRC, so the type sits 8 bytes
    // from the end.
    EXPECT_EQ(std::memcmp(pic.data + pic.size - 8, "IEND", 4), 0) << "ends with IEND";

    const auto image = juce::ImageCache::getFromMemory(pic.data, pic.size);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), pic.width);
    EXPECT_EQ(image.getHeight(), pic.height);
    EXPECT_TRUE(image.hasAlphaChannel());

    // A second lookup of the same bytes shares the decoded pixels.
    const auto again = juce::ImageCache::getFromMemory(pic.data, pic.size);
    // Equal pixel-data pointers show that the cache returned the already decoded image instead of
    // decoding the bytes a second time.
    EXPECT_EQ(again.getPixelData(), image.getPixelData());
}

// The name generator gives each instantiated test the picture's name, for example
// "All/EmbeddedPicture.IsAnRgbaPngOfItsSize/topCapPng".
INSTANTIATE_TEST_SUITE_P(All, EmbeddedPicture, testing::ValuesIn(pictures),
                         [](const auto& row) { return std::string(row.param.name); });

// The lit rows can skip the transparency check: rows 81 to 88 lie outside the indicator rows 38 to
// 41, so there lit must equal normal anyway.
TEST(EmbeddedPictures, CapsKeepTheirBottomRowsClearAndLitPairsDifferOnlyInTheIndicator)
{
    auto load = [](const unsigned char* data, int size)
    { return juce::ImageCache::getFromMemory(data, size); };
    const std::pair<juce::Image, juce::Image> pairs[] = {
        {load(pics::deEssCapPng, pics::deEssCapPngSize),
         load(pics::deEssCapActivePng, pics::deEssCapActivePngSize)},
        {load(pics::compCapPng, pics::compCapPngSize),
         load(pics::compCapActivePng, pics::compCapActivePngSize)},
    };
    const juce::Rectangle<int> indicator{18, 38, 9, 4};
    for (const auto& [normal, lit] : pairs)
    {
        for (int y = 0; y < 89; ++y)
            for (int x = 0; x < 45; ++x)
            {
                if (y >= 81)
                {
                    ASSERT_EQ(normal.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
                }
                if (!indicator.contains(x, y))
                {
                    ASSERT_EQ(normal.getPixelAt(x, y), lit.getPixelAt(x, y)) << x << "," << y;
                }
            }
        // (22, 40) lies inside the indicator, which covers x 18 to 26 and y 38 to 41. There the
        // lit picture must be strongly green and the plain one dark.
        const auto litColour = lit.getPixelAt(22, 40);
        EXPECT_GT(litColour.getGreen(), 200);
        EXPECT_LT(normal.getPixelAt(22, 40).getBrightness(), 0.3f);
    }
}
} // namespace

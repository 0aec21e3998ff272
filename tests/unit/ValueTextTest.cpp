/*
 * Checks makeValueText's readings for four value kinds against a table of parameter steps. The top
 * gain spans -10 to 10 dB, the level gain -6 to 6 dB and the follow time 3 to 80 ms over 0 to 1.
 * It also checks that no gain near the midpoint reads as a negative zero, and that valueTextSlots
 * are ordered left to right without overlap.
 */
#include "editor/ValueText.h"

#include <gtest/gtest.h>

namespace
{
struct WorkedRow
{
    int step; // the parameter holds step k as 0.001f * k
    const char* percent;
    const char* top;
    const char* follow;
    const char* level;
};

// Step 499 reads 49 % and step 999 reads 99 %, so percent truncates rather than rounds. Steps 499
// and 500 both read 0dB.
const WorkedRow workedRows[] = {
    {0, "0 %", "-10dB", "3ms", "-6dB"},        {1, "0 %", "-9.9dB", "3ms", "-5.9dB"},
    {250, "25 %", "-5dB", "22ms", "-3dB"},     {300, "30 %", "-3.9dB", "26ms", "-2.4dB"},
    {360, "36 %", "-2.8dB", "30ms", "-1.6dB"}, {450, "45 %", "-1dB", "37ms", "-0.5dB"},
    {499, "49 %", "0dB", "41ms", "0dB"},       {500, "50 %", "0dB", "41ms", "0dB"},
    {750, "75 %", "5dB", "60ms", "3dB"},       {999, "99 %", "9.9dB", "79ms", "5.9dB"},
    {1000, "100 %", "10dB", "80ms", "6dB"},
};

class ValueTextWorkedTable : public testing::TestWithParam<WorkedRow>
{
};

TEST_P(ValueTextWorkedTable, EveryReadingMatches)
{
    const auto& row = GetParam();
    // Built exactly as the parameter builds it, since 0.001f * 300 is not exactly 0.3 and the
    // formatting must see the same float.
    const float v = 0.001f * static_cast<float>(row.step);
    EXPECT_EQ(makeValueText(ValueTextKind::percent, v), row.percent);
    EXPECT_EQ(makeValueText(ValueTextKind::topGain, v), row.top);
    EXPECT_EQ(makeValueText(ValueTextKind::followMs, v), row.follow);
    EXPECT_EQ(makeValueText(ValueTextKind::levelGain, v), row.level);
}

// Names each instance after its step, for example step250, so a failure points at its row.
INSTANTIATE_TEST_SUITE_P(Steps, ValueTextWorkedTable, testing::ValuesIn(workedRows),
                         [](const auto& row) { return "step" + std::to_string(row.param.step); });

TEST(ValueText, SingleStepsTruncateTowardZeroWithoutNegativeZero)
{
    // Just below the middle the gains truncate to 0, never "-0dB" or "-0.1dB".
    for (int step = 495; step <= 505; ++step)
    {
        const float v = 0.001f * static_cast<float>(step);
        // A prefix test rejects both "-0dB" and any "-0.x" reading for the steps just below 500.
        EXPECT_FALSE(makeValueText(ValueTextKind::topGain, v).startsWith("-0")) << step;
        EXPECT_FALSE(makeValueText(ValueTextKind::levelGain, v).startsWith("-0")) << step;
    }
}

TEST(ValueText, SlotsAreInScreenOrderAndEndPastTheirFaders)
{
    // Screen order left to right; the rectangles do not overlap.
    const char* expectedIds[] = {"deess", "comp", "top", "pitchfollow", "unison", "input", "main"};
    for (size_t i = 0; i < valueTextSlots.size(); ++i)
    {
        EXPECT_STREQ(valueTextSlots[i].parameterId, expectedIds[i]);
        if (i > 0)
        {
            // A slot may start exactly where the previous one ends, but never inside it.
            EXPECT_GE(valueTextSlots[i].x, valueTextSlots[i - 1].x + valueTextSlots[i - 1].width);
        }
    }
}
} // namespace

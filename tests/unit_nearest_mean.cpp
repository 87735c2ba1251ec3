// The nearest-mean rule on its own, without a window: which class a feature goes to.
#include <gtest/gtest.h>

#include "analysis/training.h"

TEST(NearestMean, NearerMeanWinsAndATieIsASmile)
{
    const struct {
        int32_t feature, neutral_mean, smile_mean;
        bool smile;
    } cases[] = {
        // -4 and 12: 4 lies 8 from each (a tie), 3 nearer neutral, 5 nearer smile.
        {4, -4, 12, true},
        {3, -4, 12, false},
        {5, -4, 12, true},
        // Equal means, untrained ones too: every feature is a tie.
        {0, 0, 0, true},
        {-255, 0, 0, true},
        {255, 7, 7, true},
        // The smile darker than neutral: the rule follows the means, not the sign.
        {-20, 10, -30, true},
        {0, 10, -30, false},
        // The ends of the feature range, both ways round.
        {-255, 255, -255, true},
        {255, 255, -255, false},
        {-255, -255, 255, false},
        {255, -255, 255, true},
        // A feature on a mean is that class's.
        {-24, -24, -27, false},
        {-27, -24, -27, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nearer_smile_than_neutral(c.feature, c.neutral_mean, c.smile_mean), c.smile)
            << "feature " << c.feature << ", means " << c.neutral_mean << " / " << c.smile_mean;
}

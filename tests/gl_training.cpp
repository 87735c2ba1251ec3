#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/training.h"
#include "state/app_state.h"
#include "gl_support.h"

namespace {

// Real texture names for the five pictures, and a fresh training state.
using Training = MessageTexturesTest;

// The verdict named with a picture's binding: the classifier's two pictures say
// smile and frown, the training's say nothing.
picture_verdict verdict_of(GLuint texture)
{
    if (texture == smile_texture)
        return VERDICT_SMILE;
    if (texture == frown_texture)
        return VERDICT_FROWN;
    return NOT_A_VERDICT;
}

}  // namespace

// Three neutral frames, three smiling ones, then classification by the nearer mean.
TEST_F(Training, WorkedExample)
{
    struct frame_case {
        int32_t phase, feature;
        uint32_t count;
        int32_t total, mean;
        const GLuint* texture;
    };
    const frame_case frames[] = {
        {1, -3, 1, -3, -3, &taking_neutral_texture},
        {1, -4, 2, -7, -3, &taking_neutral_texture},
        {1, -5, 3, -12, -4, &taking_neutral_texture},
        {2, 11, 1, 11, 11, &taking_smile_texture},
        {2, 12, 2, 23, 11, &taking_smile_texture},
        {2, 14, 3, 37, 12, &taking_smile_texture},
        {3, 4, 0, 0, 0, &smile_texture},  // 8 from each mean: a tie
        {3, 3, 0, 0, 0, &frown_texture},
        {3, 5, 0, 0, 0, &smile_texture},
    };
    int n = 0;
    for (const frame_case& f : frames) {
        n++;
        training_phase = f.phase;
        train_and_classify(f.feature);
        EXPECT_EQ(bound_texture(), *f.texture) << "frame " << n;
        EXPECT_EQ(bound_verdict, verdict_of(*f.texture)) << "frame " << n;
        if (f.phase == 1) {
            EXPECT_EQ(neutral_count, f.count) << "frame " << n;
            EXPECT_EQ(neutral_total, f.total) << "frame " << n;
            EXPECT_EQ(neutral_mean, f.mean) << "frame " << n;
        } else if (f.phase == 2) {
            EXPECT_EQ(smile_count, f.count) << "frame " << n;
            EXPECT_EQ(smile_total, f.total) << "frame " << n;
            EXPECT_EQ(smile_mean, f.mean) << "frame " << n;
        }
    }
    EXPECT_EQ(neutral_mean, -4);
    EXPECT_EQ(smile_mean, 12);
    EXPECT_EQ(neutral_count, 3u);
    EXPECT_EQ(smile_count, 3u);
}

TEST_F(Training, BeforeTheFirstPressNothingIsLearned)
{
    // The phase is still 0 here, so a feature of 50 must leave the count and total untouched.
    train_and_classify(50);
    EXPECT_EQ(bound_texture(), neutral_message_texture);
    EXPECT_EQ(neutral_count, 0u);
    EXPECT_EQ(neutral_total, 0);
}

// The 20th frame of a class is counted; the 21st shows the next picture and changes nothing.
TEST_F(Training, TwentyFramesPerClass)
{
    struct class_case {
        int32_t phase;
        uint32_t* count;
        int32_t *total, *mean;
        const GLuint *collecting, *full;
    };
    const class_case classes[] = {
        {1, &neutral_count, &neutral_total, &neutral_mean, &taking_neutral_texture, &smile_message_texture},
        {2, &smile_count, &smile_total, &smile_mean, &taking_smile_texture, &training_completed_texture},
    };
    // There is no reset between the classes: the second starts with the neutral set full and must
    // still fill its own counters.
    for (const class_case& c : classes) {
        training_phase = c.phase;
        for (int i = 1; i <= 20; i++) {
            // The features 1 to 20 add up to 210, and 210 / 20 = 10.5 is cut to 10.
            train_and_classify(i);
            EXPECT_EQ(bound_texture(), *c.collecting) << "phase " << c.phase << " frame " << i;
        }
        EXPECT_EQ(*c.count, 20u);
        EXPECT_EQ(*c.total, 210);
        EXPECT_EQ(*c.mean, 10);
        for (int i = 0; i < 3; i++) {
            // One extra frame let in would drag the total from 210 to -45, so it could not go
            // unnoticed.
            train_and_classify(-255);
            EXPECT_EQ(bound_texture(), *c.full) << "phase " << c.phase;
        }
        EXPECT_EQ(*c.count, 20u);
        EXPECT_EQ(*c.total, 210);
        EXPECT_EQ(*c.mean, 10);
    }
}

TEST_F(Training, APressAfterSevenNeutralFramesKeepsThem)
{
    training_phase = 1;
    // Seven features, 10 to 16, total 91 and average exactly 13.
    for (int i = 0; i < 7; i++)
        train_and_classify(10 + i);
    training_phase = 2;
    // This runs five frames past the limit of 20. As the features are equal, the mean is 100
    // however many are counted.
    for (int i = 0; i < 25; i++)
        train_and_classify(100);
    training_phase = 3;
    // Feature 0 is 13 from the neutral mean and 100 from the smile mean, hence the frown.
    train_and_classify(0);
    EXPECT_EQ(neutral_count, 7u);
    EXPECT_EQ(neutral_total, 91);
    EXPECT_EQ(neutral_mean, 13);
    EXPECT_EQ(smile_mean, 100);
    EXPECT_EQ(bound_texture(), frown_texture);
}

// With no training at all both means are 0, so every feature is a tie: a smile.
TEST_F(Training, ThreePressesBeforeAnyFeature)
{
    training_phase = 3;
    for (int32_t feature : {-255, -1, 0, 1, 255}) {
        // The same texture is expected each time, so without unbinding a pass could succeed on the
        // previous pass's binding.
        glBindTexture(GL_TEXTURE_2D, 0);
        train_and_classify(feature);
        EXPECT_EQ(bound_texture(), smile_texture) << feature;
    }
    EXPECT_EQ(neutral_count + smile_count, 0u);
}

TEST_F(Training, LaterPhasesClassifyLikeTheThird)
{
    neutral_mean = -4;
    smile_mean = 12;
    for (int32_t phase : {3, 4, 5, 1000, INT32_MAX}) {
        training_phase = phase;
        const struct {
            int32_t feature;
            const GLuint* texture;
        } verdicts[] = {{4, &smile_texture}, {3, &frown_texture}, {5, &smile_texture}, {-255, &frown_texture},
                        {255, &smile_texture}};
        for (const auto& v : verdicts) {
            train_and_classify(v.feature);
            EXPECT_EQ(bound_texture(), *v.texture) << "phase " << phase << " feature " << v.feature;
            EXPECT_EQ(bound_verdict, verdict_of(*v.texture)) << "phase " << phase << " feature " << v.feature;
        }
    }
    EXPECT_EQ(neutral_count + smile_count, 0u);
}

// Negative totals give negative means, truncated toward zero.
TEST_F(Training, NegativeMeansTruncateTowardZero)
{
    training_phase = 1;
    train_and_classify(-3);
    train_and_classify(-4);
    // Rounding down would give -4 here and -255 for the smile mean below, so both checks tell
    // truncation from flooring.
    EXPECT_EQ(neutral_mean, -3);  // -7 / 2
    training_phase = 2;
    train_and_classify(-255);
    train_and_classify(-254);
    train_and_classify(-254);
    EXPECT_EQ(smile_mean, -254);  // -763 / 3 = -254.33
}

// The check at the start of recognition: the training frames judged by the
// trained means with the classifier's own rule, and one line on stderr when more
// than one in ten would go to the other class, or the means are equal.
TEST_F(Training, CheckWhenRecognitionStarts)
{
    struct check_case {
        const char* what;
        std::vector<int32_t> neutral, smile;
        uint32_t misjudged;
        bool took;
        const char* line_has;  // part of the stderr line; "" for none
    };
    const std::vector<int32_t> steady(20, -26);
    std::vector<int32_t> neutral_spread, smile_spread, neutral_noisy, pressed_early, half_smiles, four_wrong,
        five_wrong;
    for (int i = 0; i < 20; i++) {
        neutral_spread.push_back(-8 + i % 5);    // -8..-4, mean -6
        smile_spread.push_back(10 + i % 7);      // 10..16
        neutral_noisy.push_back(-28 + i % 4);    // -28..-25, mean -26
        pressed_early.push_back(-29 + i % 4);    // the same face in the smile phase: mean -27
        half_smiles.push_back(i < 10 ? 40 : -6);  // half the frames no smile at all
        four_wrong.push_back(i < 4 ? -10 : 20);   // four smile frames at the neutral mean
        five_wrong.push_back(i < 5 ? -10 : 20);
    }
    const std::vector<int32_t> neutral_at_minus_ten(20, -10);
    // Both phases ended early, at 10 frames each: the share is of the 20 taken, not of 40.
    const std::vector<int32_t> ten_at_minus_ten(10, -10), two_of_ten_wrong = {-10, -10, 20, 20, 20, 20, 20, 20, 20, 20},
                               three_of_ten_wrong = {-10, -10, -10, 20, 20, 20, 20, 20, 20, 20};
    const check_case cases[] = {
        {"well separated", neutral_spread, smile_spread, 0, true, ""},
        {"few frames, well separated", {-5, -6, -7}, {12, 11}, 0, true, ""},
        {"equal means", steady, steady, 20, false, "the neutral and smile means are both -26"},
        {"second press while the neutral frames were taken", neutral_noisy, pressed_early, 15, false,
         "15 of its 40 frames lie nearer the other class's mean (neutral -26, smile -27)"},
        {"one class far from its own mean", neutral_spread, half_smiles, 10, false,
         "10 of its 40 frames lie nearer the other class's mean (neutral -6, smile 17)"},
        {"4 of 40 on the other side: still took", neutral_at_minus_ten, four_wrong, 4, true, ""},
        {"5 of 40 on the other side", neutral_at_minus_ten, five_wrong, 5, false, "5 of its 40 frames"},
        {"phases ended early, 2 of 20 on the other side: still took", ten_at_minus_ten, two_of_ten_wrong, 2, true,
         ""},
        {"phases ended early, 3 of 20 on the other side", ten_at_minus_ten, three_of_ten_wrong, 3, false,
         "3 of its 20 frames lie nearer the other class's mean (neutral -10, smile 11)"},
    };
    for (const check_case& c : cases) {
        reset_analysis_state();
        training_phase = 1;
        for (int32_t feature : c.neutral)
            train_and_classify(feature);
        training_phase = 2;
        for (int32_t feature : c.smile)
            train_and_classify(feature);
        training_phase = 3;
        glBindTexture(GL_TEXTURE_2D, taking_smile_texture);
        EXPECT_EQ(training_frames_misjudged(), c.misjudged) << c.what;
        EXPECT_EQ(training_took(), c.took) << c.what;
        testing::internal::CaptureStderr();
        report_training_check();
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.line_has[0] == '\0') {
            EXPECT_EQ(said, "") << c.what;
        } else {
            EXPECT_NE(said.find(c.line_has), std::string::npos) << c.what << ": " << said;
            EXPECT_EQ(said.rfind("training: ", 0), 0u) << c.what << ": " << said;
            EXPECT_NE(said.find("Press r to train again"), std::string::npos) << c.what;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": one line";
        }
        // The pictures do not change: the check binds nothing.
        EXPECT_EQ(bound_texture(), taking_smile_texture) << c.what;
    }
}

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include "state/app_state.h"
#include "app/key_commands.h"
#include "gl_support.h"

namespace {

struct user_settings {
    int32_t offset_x, offset_y, show_box, training_phase;
    bool operator==(const user_settings& o) const
    {
        return offset_x == o.offset_x && offset_y == o.offset_y && show_box == o.show_box &&
               training_phase == o.training_phase;
    }
};

user_settings current_settings()
{
    return {offset_x, offset_y, show_box, training_phase};
}

void set_settings(const user_settings& s)
{
    offset_x = s.offset_x, offset_y = s.offset_y, show_box = s.show_box, training_phase = s.training_phase;
}

enum which_callback { CHARACTER, SPECIAL };

struct key_case {
    const char* what;
    which_callback callback;
    int key;
    user_settings after;  // starting from {5, 7, 0, 1}
    bool redisplay;
};

// Each case starts and ends with the settings and counts at their start values,
// also when one of its assertions fails halfway.
struct KeyCommands : testing::Test {
    static void reset()
    {
        set_settings({0, 0, 0, 0});
        neutral_count = smile_count = 0;
    }
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};
using KeyCommandsDeathTest = KeyCommands;

}  // namespace

TEST_F(KeyCommands, EachKeyChangesItsSettingAndAsksForARedrawOrNot)
{
    const user_settings start = {5, 7, 0, 1};
    const key_case cases[] = {
        {"space", CHARACTER, ' ', {5, 7, 0, 2}, false},
        {"f", CHARACTER, 'f', {5, 7, 1, 1}, true},
        {"F", CHARACTER, 'F', start, false},
        {"d", CHARACTER, 'd', start, false},
        {"e", CHARACTER, 'e', start, false},
        {"g", CHARACTER, 'g', start, false},
        {"character 0", CHARACTER, 0, start, false},
        {"character 255", CHARACTER, 255, start, false},
        {"left arrow", SPECIAL, GLUT_KEY_LEFT, {4, 7, 0, 1}, true},
        {"right arrow", SPECIAL, GLUT_KEY_RIGHT, {6, 7, 0, 1}, true},
        {"up arrow", SPECIAL, GLUT_KEY_UP, {5, 8, 0, 1}, true},
        {"down arrow", SPECIAL, GLUT_KEY_DOWN, {5, 6, 0, 1}, true},
        {"special 27 is not Esc", SPECIAL, 27, start, false},
        {"special 32 is not space", SPECIAL, 32, start, false},
        {"F1", SPECIAL, GLUT_KEY_F1, start, false},
        {"page up", SPECIAL, GLUT_KEY_PAGE_UP, start, false},
    };
    neutral_count = 1;  // the neutral phase has a frame: space may end it
    for (const key_case& c : cases) {
        set_settings(start);
        int requests_before = redisplay_requests;
        if (c.callback == CHARACTER)
            handle_key((unsigned char)c.key, 10, 20);
        else
            handle_special_key(c.key, 10, 20);
        EXPECT_TRUE(current_settings() == c.after) << c.what;
        EXPECT_EQ(redisplay_requests - requests_before, c.redisplay ? 1 : 0) << c.what;
    }
}

// Space ends a training phase only once that phase has taken a frame.
TEST_F(KeyCommands, SpaceLeavesATrainingPhaseOnlyAfterItsFirstFrame)
{
    const struct {
        int32_t phase;
        uint32_t neutral, smile;
        int32_t after;
    } cases[] = {
        {0, 0, 0, 1},   {1, 0, 0, 1},   {1, 1, 0, 2},   {1, 20, 0, 2},  {2, 20, 0, 2},
        {2, 20, 1, 3},  {2, 20, 20, 3}, {2, 0, 5, 3},   {3, 0, 0, 4},   {3, 20, 20, 4},
    };
    for (const auto& c : cases) {
        set_settings({0, 0, 0, c.phase});
        neutral_count = c.neutral;
        smile_count = c.smile;
        int requests_before = redisplay_requests;
        handle_key(' ', 0, 0);
        EXPECT_EQ(training_phase, c.after) << "phase " << c.phase << ", counts " << c.neutral << "/" << c.smile;
        EXPECT_EQ(redisplay_requests, requests_before);
    }
}

TEST_F(KeyCommands, FTogglesTheBoxesAndTwoPressesHideThemAgain)
{
    show_box = 0;
    handle_key('f', 0, 0);
    EXPECT_EQ(show_box, 1);
    handle_key('f', 0, 0);
    EXPECT_EQ(show_box, 0);
    show_box = 7;  // anything but 1 turns the boxes on
    handle_key('f', 0, 0);
    EXPECT_EQ(show_box, 1);
}

TEST_F(KeyCommands, SpaceAndArrowsHaveNoBound)
{
    for (int i = 0; i < 10000; i++) {
        handle_special_key(GLUT_KEY_LEFT, 0, 0);
        handle_special_key(GLUT_KEY_DOWN, 0, 0);
    }
    EXPECT_EQ(offset_x, -10000);
    EXPECT_EQ(offset_y, -10000);
    neutral_count = smile_count = 20;
    for (int i = 0; i < 5; i++)
        handle_key(' ', 0, 0);
    EXPECT_EQ(training_phase, 5);
}

TEST_F(KeyCommandsDeathTest, EscEndsTheProcessWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(handle_key(27, 0, 0), testing::ExitedWithCode(0), "");
    training_phase = 1;
    EXPECT_EXIT(handle_key(27, 0, 0), testing::ExitedWithCode(0), "") << "also during training";
}

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/training.h"
#include "state/app_state.h"
#include "app/key_commands.h"
#include "gl_support.h"
#include "render/source_failed_picture.h"

namespace {

// Key presses are timed on the test clock, every test from a quiet keyboard.
struct KeyCommands : testing::Test {
    void SetUp() override
    {
        use_test_key_clock();
        reset_analysis_state();
    }
    // The settings are process-wide globals, so what one test leaves, such as offsets of -10000,
    // would otherwise reach the next test run in the same process.
    void TearDown() override { reset_analysis_state(); }
    // A deliberate press of space: long after the last, down and up again.
    static void tap_space()
    {
        // A whole second is well over the half second that separates two presses, so only the
        // frame counts can hold back a tap made here.
        test_key_ms += 1000;
        handle_key(' ', 0, 0);
        test_key_ms += 80;
        handle_key_up(' ', 0, 0);
    }
};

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

// Leaves neutral_count and smile_count alone; a test that presses space sets them itself.
void set_settings(const user_settings& s)
{
    offset_x = s.offset_x, offset_y = s.offset_y, show_box = s.show_box, training_phase = s.training_phase;
}

// Character codes and special key codes overlap as numbers, so a case must say which callback gets
// its key.
enum which_callback { CHARACTER, SPECIAL };

struct key_case {
    const char* what;
    which_callback callback;
    int key;
    user_settings after;  // starting from {5, 7, 0, 1}
    bool redisplay;
};

// Esc's cases start and end as the others do.
using KeyCommandsDeathTest = KeyCommands;

}  // namespace

TEST_F(KeyCommands, EachKeyChangesItsSettingAndAsksForARedrawOrNot)
{
    const user_settings start = {5, 7, 0, 1};
    const key_case cases[] = {
        {"space", CHARACTER, ' ', {5, 7, 0, 2}, false},
        {"f", CHARACTER, 'f', {5, 7, 1, 1}, true},
        {"r: the training over, the offsets kept", CHARACTER, 'r', {5, 7, 0, 0}, true},
        {"F", CHARACTER, 'F', start, false},
        {"R", CHARACTER, 'R', start, false},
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
        test_key_ms += 1000;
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
    // Each phase looks at its own count: {2, 20, 0} stays in phase 2 despite 20 neutral frames,
    // while {2, 0, 5} moves on to 3. Phases 0 and 3 wait for no frame.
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
        tap_space();
        EXPECT_EQ(training_phase, c.after) << "phase " << c.phase << ", counts " << c.neutral << "/" << c.smile;
        EXPECT_EQ(redisplay_requests, requests_before);
    }
}

TEST_F(KeyCommands, FTogglesTheBoxesAndTwoPressesHideThemAgain)
{
    show_box = 0;
    // The clock stands still between these presses, so the spacing that space needs does not apply
    // to f.
    handle_key('f', 0, 0);
    EXPECT_EQ(show_box, 1);
    handle_key('f', 0, 0);
    EXPECT_EQ(show_box, 0);
    show_box = 7;  // anything but 1 turns the boxes on
    handle_key('f', 0, 0);
    EXPECT_EQ(show_box, 1);
}

// The training is checked once, at the press that starts recognition: a press
// too soon after the last, and the presses after it, say nothing. A training
// that did not take is marked failed (its picture in place of the verdicts)
// until the next deliberate press goes on with it.
TEST_F(KeyCommands, ThePressThatStartsRecognitionChecksTheTraining)
{
    const struct {
        const char* what;
        int32_t neutral_feature, smile_feature;
        bool line;
    } cases[] = {{"equal means", -26, -26, true}, {"well separated", -20, 10, false}};
    for (const auto& c : cases) {
        reset_analysis_state();
        neutral_count = smile_count = TRAINING_FRAMES;
        for (int i = 0; i < TRAINING_FRAMES; i++) {
            neutral_features[i] = c.neutral_feature;
            smile_features[i] = c.smile_feature;
        }
        neutral_mean = c.neutral_feature;
        smile_mean = c.smile_feature;
        training_phase = 2;
        testing::internal::CaptureStderr();
        tap_space();
        const std::string at_third = testing::internal::GetCapturedStderr();
        EXPECT_EQ(training_phase, 3) << c.what;
        EXPECT_EQ(at_third.rfind("training: ", 0) == 0, c.line) << c.what << ": " << at_third;
        EXPECT_EQ(training_failed, c.line ? 1 : 0) << c.what;
        testing::internal::CaptureStderr();
        test_key_ms += 100;
        handle_key(' ', 0, 0);  // a bounce: not a press of its own
        handle_key_up(' ', 0, 0);
        EXPECT_EQ(training_failed, c.line ? 1 : 0) << c.what << ": a bounce does not go on";
        tap_space();
        EXPECT_EQ(training_failed, 0) << c.what << ": a press goes on with the training";
        tap_space();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(training_phase, 5) << c.what;
    }
}

// r starts the training over from wherever it is: the phase, both classes and
// the failed mark cleared, the first instruction bound and drawn at once, the
// offsets and the boxes kept. The next press of space takes neutral frames anew.
TEST_F(KeyCommands, RStartsTheTrainingOverFromAnyPhase)
{
    GLuint names[MESSAGE_PICTURE_COUNT] = {};
    make_message_textures(names);
    const struct {
        const char* what;
        int neutral_frames, smile_frames;  // trained through the frame's path, -1: no press
        int32_t neutral_feature, smile_feature;
    } cases[] = {
        {"waiting", -1, -1, 0, 0},
        {"taking the neutral frames", 7, -1, -20, 0},
        {"taking the smile frames", 20, 4, -20, 10},
        {"recognising", 20, 20, -20, 10},
        {"a training that did not take", 20, 20, -26, -26},
    };
    for (const auto& c : cases) {
        reset_analysis_state();
        offset_x = 3, offset_y = -2, show_box = 1;
        if (c.neutral_frames >= 0) {
            tap_space();
            for (int i = 0; i < c.neutral_frames; i++)
                train_and_classify(c.neutral_feature);
        }
        if (c.smile_frames >= 0) {
            tap_space();
            for (int i = 0; i < c.smile_frames; i++)
                train_and_classify(c.smile_feature);
        }
        if (c.smile_frames == TRAINING_FRAMES) {
            testing::internal::CaptureStderr();
            tap_space();
            const std::string said = testing::internal::GetCapturedStderr();
            if (c.neutral_feature == c.smile_feature) {
                EXPECT_NE(said.find("Press r to train again"), std::string::npos) << said;
                train_and_classify(c.neutral_feature);
                EXPECT_EQ(bound_texture(), training_failed_texture) << c.what;
            }
        }
        const int requests_before = redisplay_requests;
        test_key_ms += 100;  // at once after a press of space too
        handle_key('r', 0, 0);
        EXPECT_EQ(training_phase, PHASE_WAITING) << c.what;
        EXPECT_EQ(training_failed, 0) << c.what;
        EXPECT_EQ(neutral_count + smile_count, 0u) << c.what;
        EXPECT_EQ(neutral_total | neutral_mean | smile_total | smile_mean, 0) << c.what;
        EXPECT_TRUE(std::all_of(neutral_features, neutral_features + TRAINING_FRAMES, [](int32_t f) { return f == 0; }) &&
                    std::all_of(smile_features, smile_features + TRAINING_FRAMES, [](int32_t f) { return f == 0; }))
            << c.what;
        EXPECT_EQ(bound_texture(), neutral_message_texture) << c.what;
        EXPECT_EQ(redisplay_requests - requests_before, 1) << c.what;
        EXPECT_TRUE(offset_x == 3 && offset_y == -2 && show_box == 1) << c.what;

        // Trained again from the start: new frames, new means, the verdicts they give.
        tap_space();
        for (int i = 0; i < TRAINING_FRAMES; i++)
            train_and_classify(-30);
        tap_space();
        for (int i = 0; i < TRAINING_FRAMES; i++)
            train_and_classify(20);
        testing::internal::CaptureStderr();
        tap_space();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(neutral_mean, -30) << c.what;
        EXPECT_EQ(smile_mean, 20) << c.what;
        train_and_classify(18);
        EXPECT_EQ(bound_texture(), smile_texture) << c.what;
        train_and_classify(-28);
        EXPECT_EQ(bound_texture(), frown_texture) << c.what;
    }
    // While the window says that the source failed, r trains again behind it.
    const GLuint saved_failed = source_failed_texture;
    source_failed_texture = names[0] + 100;
    glBindTexture(GL_TEXTURE_2D, source_failed_texture);
    training_phase = PHASE_SMILE;
    handle_key('r', 0, 0);
    EXPECT_EQ(training_phase, PHASE_WAITING);
    EXPECT_EQ(bound_texture(), source_failed_texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &source_failed_texture);
    source_failed_texture = saved_failed;
    glDeleteTextures(MESSAGE_PICTURE_COUNT, names);
}

TEST_F(KeyCommands, SpaceAndArrowsHaveNoBound)
{
    for (int i = 0; i < 10000; i++) {
        handle_special_key(GLUT_KEY_LEFT, 0, 0);
        handle_special_key(GLUT_KEY_DOWN, 0, 0);
    }
    EXPECT_EQ(offset_x, -10000);
    EXPECT_EQ(offset_y, -10000);
    // With both counts filled, neither training phase holds space back, and five taps lead from
    // phase 0 to 5.
    neutral_count = smile_count = 20;
    for (int i = 0; i < 5; i++)
        tap_space();
    EXPECT_EQ(training_phase, 5);
}

namespace {

enum key_event_kind { SPACE_DOWN, SPACE_UP };
struct key_event {
    long long ms;
    key_event_kind kind;
};
using key_events = std::vector<key_event>;

key_events tap(long long ms)
{
    return {{ms, SPACE_DOWN}, {ms + 80, SPACE_UP}};
}

// Space held from `ms` for `length`: X repeats it after 660 ms, every 40 ms, as
// presses alone (detectable repeat) or as a release and a press together.
key_events held(long long ms, long long length, bool releases_between)
{
    // With ms 100 and length 1500, the repeats fall at 760, 800 and so on to 1560, and the one
    // release that ends the hold at 1600.
    key_events events = {{ms, SPACE_DOWN}};
    for (long long t = ms + 660; t < ms + length; t += 40) {
        if (releases_between)
            events.push_back({t, SPACE_UP});
        events.push_back({t, SPACE_DOWN});
    }
    events.push_back({ms + length, SPACE_UP});
    return events;
}

key_events joined(std::vector<key_events> parts)
{
    key_events all;
    for (const key_events& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    // The sort must be stable: a repeat's release and press share one time, and swapping them
    // would turn the pair into a press followed by a release.
    std::stable_sort(all.begin(), all.end(), [](const key_event& a, const key_event& b) { return a.ms < b.ms; });
    return all;
}

struct press_pattern {
    const char* what;
    key_events events;
    int32_t phase;
    uint32_t neutral_count, smile_count;
};

}  // namespace

// Presses of space against 4 s of frames at 30 a second, every one with a face:
// only deliberate presses move the training on.
TEST_F(KeyCommands, PressPatternsGiveOnePhasePerDeliberatePress)
{
    // The ten presses span 0.9 s yet give one phase, so an ignored press restarts the wait too;
    // timing from the last accepted press would let the one at 600 ms through.
    key_events ten_quick;
    for (int i = 0; i < 10; i++)
        ten_quick = joined({ten_quick, tap(100 + 100 * i)});
    const press_pattern patterns[] = {
        {"one press", tap(100), 1, 20, 0},
        {"held 1.5 s, repeats as presses", held(100, 1500, false), 1, 20, 0},
        {"held 1.5 s, repeats as a release and a press", held(100, 1500, true), 1, 20, 0},
        {"bounced: down, up 5 ms later, down again", {{100, SPACE_DOWN}, {105, SPACE_UP}, {110, SPACE_DOWN}, {190, SPACE_UP}}, 1, 20, 0},
        {"ten quick presses, 0.1 s apart", ten_quick, 1, 20, 0},
        {"a double tap, 0.1 s apart", joined({tap(167), tap(267)}), 1, 20, 0},
        {"two presses 0.499 s apart", joined({tap(100), tap(599)}), 1, 20, 0},
        // Frames 3 to 17 (100 to 566 ms) are neutral ones, from frame 18 on smile ones.
        {"two presses 0.5 s apart", joined({tap(100), tap(600)}), 2, 15, 20},
        {"two deliberate presses a second apart", joined({tap(100), tap(1100)}), 2, 20, 20},
        {"three deliberate presses a second apart", joined({tap(100), tap(1100), tap(2100)}), 3, 20, 20},
        {"held, then a press 1 s after the release", joined({held(100, 1500, false), tap(2500)}), 2, 20, 20},
        {"held, then a press 0.3 s after the release", joined({held(100, 1500, true), tap(1800)}), 1, 20, 0},
        // The release went to another window: a press long after is a press.
        {"a press whose release was lost, another 2.5 s later", {{100, SPACE_DOWN}, {2600, SPACE_DOWN}}, 2, 20, 20},
    };
    GLuint names[MESSAGE_PICTURE_COUNT] = {};
    make_message_textures(names);
    for (const press_pattern& p : patterns) {
        reset_analysis_state();
        // Puts the pattern far beyond the previous one's last event, so its first press counts as
        // a fresh one.
        const long long start = test_key_ms + 10 * SPACE_HELD_GAP_MS;
        size_t next = 0;
        for (long long frame = 0; frame < 120; frame++) {
            const long long frame_ms = frame * 1000 / 30;
            // Events due by a frame's time come before that frame, each at its own time on the
            // clock. Presses at 599 and 600 ms both land just ahead of frame 18, yet only the
            // second is 500 ms after the press at 100.
            for (; next < p.events.size() && p.events[next].ms <= frame_ms; next++) {
                test_key_ms = start + p.events[next].ms;
                if (p.events[next].kind == SPACE_DOWN)
                    handle_key(' ', 0, 0);
                else
                    handle_key_up(' ', 0, 0);
            }
            test_key_ms = start + frame_ms;
            // The same feature goes in on every frame, so the counts depend only on the phase and
            // the frames it lasts. They stop at 20: presses at 100 and 1100 ms leave 30 frames to
            // the neutral phase, and 20 are counted.
            train_and_classify(-24);
        }
        // Lets go of space for the pattern that ends with it still down; a release moves no phase,
        // so the checks below still hold.
        handle_key_up(' ', 0, 0);
        EXPECT_EQ(training_phase, p.phase) << p.what;
        EXPECT_EQ(neutral_count, p.neutral_count) << p.what;
        EXPECT_EQ(smile_count, p.smile_count) << p.what;
    }
    glDeleteTextures(MESSAGE_PICTURE_COUNT, names);
}

// A held arrow moves the point once per repeat: the arrows keep X's key repeat.
TEST_F(KeyCommands, AHeldArrowRepeats)
{
    for (int i = 0; i < 25; i++) {
        test_key_ms += 40;
        handle_special_key(GLUT_KEY_RIGHT, 0, 0);
    }
    EXPECT_EQ(offset_x, 25);
}

TEST_F(KeyCommandsDeathTest, EscEndsTheProcessWithStatusZero)
{
    // In this style the child process runs the test binary afresh up to the statement, with a
    // window of its own, instead of going on from a fork of a process that already holds a GL
    // context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(handle_key(27, 0, 0), testing::ExitedWithCode(0), "");
    training_phase = 1;
    EXPECT_EXIT(handle_key(27, 0, 0), testing::ExitedWithCode(0), "") << "also during training";
}

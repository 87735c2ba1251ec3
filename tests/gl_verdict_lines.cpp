// --verdicts: the lines the frame step's verdicts give on standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/verdict_lines.h"
#include "platform/files/standard_streams.h"
#include "state/app_state.h"
#include "gl_support.h"

namespace {

double test_seconds = 0;
double test_clock()
{
    return test_seconds;
}

// A fresh analysis state, the lines on, nothing said yet, and the clock in the test's hands.
struct VerdictLines : MessageTexturesTest {
    double (*real_clock)() = nullptr;
    void SetUp() override
    {
        MessageTexturesTest::SetUp();
        real_clock = verdict_clock_seconds;
        verdict_clock_seconds = test_clock;
        verdict_said = NOT_A_VERDICT;
        verdict_last_complete_seconds = 0;
        print_verdicts = 1;
    }
    void TearDown() override
    {
        print_verdicts = 0;
        output_lost = false;
        verdict_said = NOT_A_VERDICT;
        verdict_clock_seconds = real_clock;
        MessageTexturesTest::TearDown();
    }
};

struct step {
    double seconds;
    int32_t phase;
    bool complete;
    picture_verdict bound;     // what the picture a complete step bound says; an incomplete step leaves it
    const char* says;  // the line it adds, "" for none
};

// Runs the steps in order, each after the last, and checks each one's output.
void run_steps(const step* steps, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const step& s = steps[i];
        test_seconds = s.seconds;
        training_phase = s.phase;
        if (s.complete)
            bound_verdict = s.bound;
        testing::internal::CaptureStdout();
        report_verdict(s.complete);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), s.says) << "step " << i << " at " << s.seconds << " s";
    }
}

}  // namespace

// A line per change of the bound picture's verdict while classifying, and "none" once a
// second has passed without a complete step; nothing while training.
TEST_F(VerdictLines, OneLinePerChange)
{
    const step steps[] = {
        {0.5, 2, true, NOT_A_VERDICT, ""},
        {0.75, 2, true, NOT_A_VERDICT, ""},
        {1.0, 3, true, VERDICT_SMILE, "1.000 smile\n"},
        {1.125, 3, true, VERDICT_SMILE, ""},
        {1.25, 3, true, VERDICT_FROWN, "1.250 frown\n"},
        {1.5, 3, false, NOT_A_VERDICT, ""},
        {2.24, 3, false, NOT_A_VERDICT, ""},
        {2.25, 3, false, NOT_A_VERDICT, "2.250 none\n"},
        {7.0, 3, false, NOT_A_VERDICT, ""},
        {7.5, 3, true, VERDICT_FROWN, "7.500 frown\n"},
        {8.0, 4, true, VERDICT_SMILE, "8.000 smile\n"},
        {8.5, 4, false, NOT_A_VERDICT, ""},
        {9.0, 4, true, VERDICT_SMILE, ""},
    };
    run_steps(steps, sizeof steps / sizeof steps[0]);
}

// Recognition that starts with no face in view says "none" once the last
// complete step (still in training) is a second old.
TEST_F(VerdictLines, RecognitionStartingWithoutAFace)
{
    const step steps[] = {
        {10.0, 2, true, NOT_A_VERDICT, ""},
        {10.5, 3, false, NOT_A_VERDICT, ""},
        {11.0, 3, false, NOT_A_VERDICT, "11.000 none\n"},
        {11.25, 3, true, VERDICT_FROWN, "11.250 frown\n"},
    };
    run_steps(steps, sizeof steps / sizeof steps[0]);
}

// Without --verdicts nothing is printed.
TEST_F(VerdictLines, QuietWithoutTheOption)
{
    print_verdicts = 0;
    const step steps[] = {
        {1.0, 3, true, VERDICT_SMILE, ""},
        {1.5, 3, true, VERDICT_FROWN, ""},
        {5.0, 3, false, NOT_A_VERDICT, ""},
    };
    run_steps(steps, sizeof steps / sizeof steps[0]);
}

// Standard output that cannot take the verdicts: a full disk, or a reader that
// has gone (a pipe closed at its other end, SIGPIPE ignored as the program does).
// The first verdict that cannot be written says so in one line on stderr and
// marks the output lost; the later verdicts are neither written nor said again.
TEST_F(VerdictLines, LostOutputSaidOnce)
{
    struct lost_output {
        const char* what;
        const char* reason;
    };
    const lost_output cases[] = {{"full", "No space left on device"}, {"reader gone", "Broken pipe"}};
    const auto old_pipe_handler = std::signal(SIGPIPE, SIG_IGN);
    for (const lost_output& c : cases) {
        SCOPED_TRACE(c.what);
        int target = -1;
        if (std::string(c.what) == "full") {
            target = open("/dev/full", O_WRONLY);
        } else {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]);
            target = ends[1];
        }
        ASSERT_GE(target, 0);
        output_lost = false;
        verdict_said = NOT_A_VERDICT;
        verdict_last_complete_seconds = 0;
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(target, STDOUT_FILENO);
        close(target);
        testing::internal::CaptureStderr();
        training_phase = 3;
        const picture_verdict changes[] = {VERDICT_SMILE, VERDICT_FROWN, VERDICT_SMILE};
        for (size_t i = 0; i < 3; i++) {
            test_seconds = 1.0 + double(i);
            bound_verdict = changes[i];
            report_verdict(true);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        std::fflush(stdout);
        std::clearerr(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        EXPECT_EQ(said, std::string("smile-detector: write error on standard output: ") + c.reason + "\n");
        EXPECT_TRUE(output_lost);
        EXPECT_EQ(verdict_said, VERDICT_SMILE) << "the verdicts go on being followed";
    }
    std::signal(SIGPIPE, old_pipe_handler);
}

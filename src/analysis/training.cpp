#include "analysis/training.h"

#include <cstdio>

#include "state/app_state.h"

static int32_t distance(int32_t a, int32_t b)
{
    int32_t d = a - b;
    return d < 0 ? -d : d;
}

bool nearer_smile_than_neutral(int32_t feature, int32_t neutral_mean, int32_t smile_mean)
{
    return distance(smile_mean, feature) <= distance(neutral_mean, feature);
}

// A class's training frames that the rule puts into the other class.
static uint32_t frames_judged_other(const int32_t* features, uint32_t count, bool smiling)
{
    uint32_t misjudged = 0;
    for (uint32_t i = 0; i < count && i < TRAINING_FRAMES; i++)
        misjudged += nearer_smile_than_neutral(features[i], neutral_mean, smile_mean) != smiling ? 1 : 0;
    return misjudged;
}

uint32_t training_frames_misjudged()
{
    return frames_judged_other(neutral_features, neutral_count, false) +
           frames_judged_other(smile_features, smile_count, true);
}

// A good training misjudges a frame or two of its 40 (one taken while the smile
// forms, a blink); more than one in ten means the bands do not see the smile.
bool training_took()
{
    const uint32_t taken = neutral_count + smile_count;
    return neutral_mean != smile_mean && training_frames_misjudged() * 10 <= taken;
}

void report_training_check()
{
    if (training_took())
        return;
    const char* what_to_do = "Press r to train again: a relaxed face, then a clear smile held "
                             "until the picture changes";
    if (neutral_mean == smile_mean)
        std::fprintf(stderr,
                     "training: this training cannot tell a smile: the neutral and smile means are both %d. %s\n",
                     neutral_mean, what_to_do);
    else
        std::fprintf(stderr,
                     "training: this training cannot tell a smile: %u of its %u frames lie nearer the other "
                     "class's mean (neutral %d, smile %d). %s\n",
                     training_frames_misjudged(), neutral_count + smile_count, neutral_mean, smile_mean, what_to_do);
    std::fflush(stderr);
}

// One frame of a class's training: taken while the class has room, with the
// phase's own picture from its first frame (the press shows at once); once the
// class is full, the picture of the next step and nothing learned.
static void take_training_frame(int32_t feature, uint32_t& count, int32_t& total, int32_t& mean,
                                int32_t (&features)[TRAINING_FRAMES], GLuint taking_texture, GLuint full_texture)
{
    if (count >= TRAINING_FRAMES) {
        glBindTexture(GL_TEXTURE_2D, full_texture);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, taking_texture);
    features[count] = feature;
    count++;
    total += feature;
    mean = total / int32_t(count);
}

void train_and_classify(int32_t feature)
{
    bound_verdict = NOT_A_VERDICT;
    if (training_phase < PHASE_NEUTRAL) {
        glBindTexture(GL_TEXTURE_2D, neutral_message_texture);
    } else if (training_phase == PHASE_NEUTRAL) {
        take_training_frame(feature, neutral_count, neutral_total, neutral_mean, neutral_features,
                            taking_neutral_texture, smile_message_texture);
    } else if (training_phase == PHASE_SMILE) {
        take_training_frame(feature, smile_count, smile_total, smile_mean, smile_features, taking_smile_texture,
                            training_completed_texture);
    } else if (training_failed == 1) {  // the verdicts would be wrong: say so instead
        glBindTexture(GL_TEXTURE_2D, training_failed_texture);
    } else {  // PHASE_CLASSIFYING and every later press
        bound_verdict = nearer_smile_than_neutral(feature, neutral_mean, smile_mean) ? VERDICT_SMILE : VERDICT_FROWN;
        glBindTexture(GL_TEXTURE_2D, bound_verdict == VERDICT_SMILE ? smile_texture : frown_texture);
    }
}

void restart_training()
{
    training_phase = PHASE_WAITING;
    training_failed = 0;
    neutral_count = smile_count = 0;
    neutral_total = neutral_mean = smile_total = smile_mean = 0;
    for (int32_t i = 0; i < TRAINING_FRAMES; i++)
        neutral_features[i] = smile_features[i] = 0;
}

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

uint32_t training_frames_misjudged()
{
    uint32_t misjudged = 0;
    for (uint32_t i = 0; i < neutral_count && i < TRAINING_FRAMES; i++)
        misjudged += nearer_smile_than_neutral(neutral_features[i], neutral_mean, smile_mean) ? 1 : 0;
    for (uint32_t i = 0; i < smile_count && i < TRAINING_FRAMES; i++)
        misjudged += nearer_smile_than_neutral(smile_features[i], neutral_mean, smile_mean) ? 0 : 1;
    return misjudged;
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
    const char* what_to_do = "Restart the program and train again: a relaxed face, then a clear smile held "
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

void train_and_classify(int32_t feature)
{
    if (training_phase < PHASE_NEUTRAL) {
        glBindTexture(GL_TEXTURE_2D, neutral_message_texture);
    } else if (training_phase == PHASE_NEUTRAL) {
        // The phase's own picture from its first frame: the press shows at once.
        if (neutral_count < TRAINING_FRAMES) {
            glBindTexture(GL_TEXTURE_2D, taking_neutral_texture);
            neutral_features[neutral_count] = feature;
            neutral_count++;
            neutral_total += feature;
            neutral_mean = neutral_total / int32_t(neutral_count);
        } else {
            glBindTexture(GL_TEXTURE_2D, smile_message_texture);
        }
    } else if (training_phase == PHASE_SMILE) {
        if (smile_count < TRAINING_FRAMES) {
            glBindTexture(GL_TEXTURE_2D, taking_smile_texture);
            smile_features[smile_count] = feature;
            smile_count++;
            smile_total += feature;
            smile_mean = smile_total / int32_t(smile_count);
        } else {
            glBindTexture(GL_TEXTURE_2D, training_completed_texture);
        }
    } else {  // PHASE_CLASSIFYING and every later press
        if (nearer_smile_than_neutral(feature, neutral_mean, smile_mean))
            glBindTexture(GL_TEXTURE_2D, smile_texture);
        else
            glBindTexture(GL_TEXTURE_2D, frown_texture);
    }
}

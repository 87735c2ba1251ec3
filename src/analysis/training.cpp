#include "analysis/training.h"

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

void train_and_classify(int32_t feature)
{
    if (training_phase < PHASE_NEUTRAL) {
        glBindTexture(GL_TEXTURE_2D, neutral_message_texture);
    } else if (training_phase == PHASE_NEUTRAL) {
        // The phase's own picture from its first frame: the press shows at once.
        if (neutral_count < TRAINING_FRAMES) {
            glBindTexture(GL_TEXTURE_2D, taking_neutral_texture);
            neutral_count++;
            neutral_total += feature;
            neutral_mean = neutral_total / int32_t(neutral_count);
        } else {
            glBindTexture(GL_TEXTURE_2D, smile_message_texture);
        }
    } else if (training_phase == PHASE_SMILE) {
        if (smile_count < TRAINING_FRAMES) {
            glBindTexture(GL_TEXTURE_2D, taking_smile_texture);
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

#include "gl_support.h"

#include "state/app_state.h"

void reset_analysis_state()
{
    training_phase = 0;
    neutral_count = smile_count = 0;
    neutral_total = neutral_mean = smile_total = smile_mean = 0;
    offset_x = offset_y = 0;
    show_box = 0;
    mouth_feature = 0;
    face_x[0] = face_y[0] = face_size[0] = 0;
}

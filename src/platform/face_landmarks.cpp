// Face placement from dlib's 68-point shape predictor.
#include "platform/face_landmarks.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>

// The predictor was trained on boxes like dlib's own face detector's, which sit
// lower and tighter than the finding cascade's: their centre 0.10 of the cascade
// box's width lower, their width 0.88 of it (measured on the dev photographs).
static const double INPUT_DROP = 0.10;
static const double INPUT_WIDTH = 0.88;
// Chosen by measurement: the box centre sits CENTRE_FROM_NOSE of the way from the
// nose tip towards the chin (just above the tip), its half width is HALF_WIDTH_OF_JAW
// of the jaw's width, so the near band covers nose tip to upper lip, the far band the mouth.
static const double CENTRE_FROM_NOSE = -0.15;
static const double HALF_WIDTH_OF_JAW = 0.31;
enum { JAW_RIGHT = 0, CHIN = 8, JAW_LEFT = 16, NOSE_TIP = 33 };

static std::string model_file = SMILE_LANDMARK_MODEL;
static bool model_tried = false;
static bool model_loaded = false;
static dlib::shape_predictor predictor;

void landmarks_use_model(const char* path)
{
    model_file = path != nullptr ? path : SMILE_LANDMARK_MODEL;
    model_tried = false;
    model_loaded = false;
    predictor = dlib::shape_predictor();
}

bool landmarks_ready()
{
    if (!model_tried) {
        model_tried = true;
        try {
            dlib::deserialize(model_file) >> predictor;
            model_loaded = predictor.num_parts() == 68;
        } catch (const std::exception&) {
            model_loaded = false;
        }
        if (!model_loaded)
            std::fprintf(stderr, "face detector: cannot read landmark model \"%s\"; placing by cascade instead\n",
                         model_file.c_str());
    }
    return model_loaded;
}

static cv::Point2d part(const dlib::full_object_detection& shape, int index)
{
    return cv::Point2d(shape.part(index).x(), shape.part(index).y());
}

bool landmarks_place(const cv::Mat& upright, const cv::Rect2d& found, cv::Rect2d* placed)
{
    if (!landmarks_ready() || upright.empty() || upright.type() != CV_8UC1)
        return false;
    const double w = found.width * INPUT_WIDTH;
    const double cx = found.x + found.width / 2, cy = found.y + found.height / 2 + found.width * INPUT_DROP;
    dlib::cv_image<unsigned char> image(upright);
    dlib::full_object_detection shape =
        predictor(image, dlib::drectangle(cx - w / 2, cy - w / 2, cx + w / 2, cy + w / 2));
    const cv::Point2d nose = part(shape, NOSE_TIP), chin = part(shape, CHIN);
    const double jaw = cv::norm(part(shape, JAW_LEFT) - part(shape, JAW_RIGHT));
    const double half = HALF_WIDTH_OF_JAW * jaw;
    const double x = (nose.x + chin.x) / 2, y = nose.y + CENTRE_FROM_NOSE * (chin.y - nose.y);
    if (!(half > 0) || !std::isfinite(x) || !std::isfinite(y))
        return false;
    *placed = cv::Rect2d(x - half, y - half, 2 * half, 2 * half);
    return true;
}

// The face detector over an OpenCV cascade classifier.
#include "analysis/face_detector.h"
#include "platform/face_detection.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

enum { MAX_DETECTIONS = 256 };

// Laid out for one face 60 to 160 pixels wide in a 320x240 frame, chosen by
// tools/measure_face_boxes.cpp: the cascade searches a copy shrunk by SHRINK
// (178x133 for 320x240), with boxes from MIN_FACE to MAX_FACE frame pixels wide.
static const double SCALE_FACTOR = 1.2;
static const double SHRINK = 1.8;
static const int MIN_FACE = 48;
static const int MAX_FACE = 200;

const char* const fdlib_haar_cascade_dir = SMILE_CASCADE_DIR;
const char* const fdlib_lbp_cascade_dir = SMILE_LBP_CASCADE_DIR;
const char* const fdlib_default_cascade = SMILE_CASCADE_DIR "/haarcascade_frontalface_alt2.xml";

static std::vector<detected_face> last_faces;
static face_finder scripted_finder = nullptr;
static unsigned long detection_count = 0;

static std::string cascade_file = fdlib_default_cascade;
static bool cascade_tried = false;
static cv::CascadeClassifier cascade;

// Loads the cascade on first use; null when it cannot be loaded.
static cv::CascadeClassifier* load_cascade()
{
    if (!cascade_tried) {
        cascade_tried = true;
        // OpenCV's own log would add lines of its own; the one line below says it all.
        cv::utils::logging::LogLevel level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        bool loaded = false;
        try {
            loaded = cascade.load(cascade_file);
        } catch (const cv::Exception&) {
            loaded = false;
        }
        cv::utils::logging::setLogLevel(level);
        if (!loaded)
            std::fprintf(stderr, "face detector: cannot load cascade \"%s\"\n", cascade_file.c_str());
    }
    return cascade.empty() ? nullptr : &cascade;
}

void fdlib_use_cascade(const char* path)
{
    cascade_file = path != nullptr ? path : fdlib_default_cascade;
    cascade = cv::CascadeClassifier();
    cascade_tried = false;
    load_cascade();
}

// The setting is how many neighbouring windows must agree beyond the first two:
// 1 asks for 3, larger values are stricter, 0 or less falls back to 1.
static int min_neighbors_for(int setting)
{
    return std::max(1, 2 + setting);
}

static void find_faces_with_cascade(const unsigned char* grey_frame, int width, int height, int setting,
                                    std::vector<detected_face>* faces)
{
    if (grey_frame == nullptr || width <= 0 || height <= 0)
        return;
    cv::CascadeClassifier* classifier = load_cascade();
    if (classifier == nullptr)
        return;
    // The frame's rows run bottom-up and OpenCV takes no negative row step: shrink
    // the frame into a buffer kept between frames, then turn that copy upright.
    static cv::Mat small, upright;
    cv::Mat bottom_up(height, width, CV_8UC1, const_cast<unsigned char*>(grey_frame));
    cv::Size small_size(std::max(1, int(width / SHRINK)), std::max(1, int(height / SHRINK)));
    cv::resize(bottom_up, small, small_size, 0, 0, cv::INTER_AREA);
    cv::flip(small, upright, 0);
    const double to_frame_x = double(width) / small_size.width;
    const double to_frame_y = double(height) / small_size.height;
    std::vector<cv::Rect> small_boxes;
    classifier->detectMultiScale(upright, small_boxes, SCALE_FACTOR, min_neighbors_for(setting), 0,
                                 cv::Size(int(MIN_FACE / SHRINK), int(MIN_FACE / SHRINK)),
                                 cv::Size(int(MAX_FACE / SHRINK), int(MAX_FACE / SHRINK)));
    std::vector<cv::Rect> boxes;
    for (const cv::Rect& b : small_boxes)
        boxes.push_back(cv::Rect(int(b.x * to_frame_x + 0.5), int(b.y * to_frame_y + 0.5),
                                 int(b.width * to_frame_x + 0.5), int(b.height * to_frame_y + 0.5)));
    for (const cv::Rect& box : boxes) {
        detected_face face;
        face.x = box.x + box.width / 2;
        face.y = height - 1 - (box.y + box.height / 2);
        face.size = box.width / 2;
        faces->push_back(face);
    }
}

void fdlib_set_finder(face_finder finder)
{
    scripted_finder = finder;
}

unsigned long fdlib_detection_count()
{
    return detection_count;
}

void fdlib_detectfaces(const unsigned char* grey_frame, int width, int height, int setting)
{
    detection_count++;
    last_faces.clear();
    if (scripted_finder != nullptr)
        scripted_finder(grey_frame, width, height, setting, &last_faces);
    else
        find_faces_with_cascade(grey_frame, width, height, setting, &last_faces);
    std::stable_sort(last_faces.begin(), last_faces.end(),
                     [](const detected_face& a, const detected_face& b) { return a.size > b.size; });
    if (last_faces.size() > MAX_DETECTIONS)
        last_faces.resize(MAX_DETECTIONS);
}

int fdlib_getndetections()
{
    return int(last_faces.size());
}

void fdlib_getdetection(int index, int* x, int* y, int* size)
{
    if (index < 0 || index >= int(last_faces.size()))
        return;
    *x = last_faces[index].x;
    *y = last_faces[index].y;
    *size = last_faces[index].size;
}

#include "analysis/face_detector.h"
#include "platform/face_detection.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

enum { MAX_DETECTIONS = 256 };

static std::vector<detected_face> last_faces;
static face_finder scripted_finder = nullptr;
static unsigned long detection_count = 0;

static const char* CASCADE_FILE = SMILE_CASCADE_DIR "/haarcascade_frontalface_default.xml";

static cv::CascadeClassifier* load_cascade()
{
    static bool tried = false;
    static cv::CascadeClassifier cascade;
    if (!tried) {
        tried = true;
        if (!cascade.load(CASCADE_FILE))
            std::fprintf(stderr, "face detector: cannot load cascade \"%s\"\n", CASCADE_FILE);
    }
    return cascade.empty() ? nullptr : &cascade;
}

static void find_faces_with_cascade(const unsigned char* grey_frame, int width, int height, int setting,
                                    std::vector<detected_face>* faces)
{
    cv::CascadeClassifier* cascade = load_cascade();
    if (cascade == nullptr || width <= 0 || height <= 0)
        return;
    // The frame's rows run bottom-up; the cascade wants the picture upright.
    cv::Mat bottom_up(height, width, CV_8UC1, const_cast<unsigned char*>(grey_frame));
    cv::Mat upright;
    cv::flip(bottom_up, upright, 0);
    std::vector<cv::Rect> boxes;
    cascade->detectMultiScale(upright, boxes, 1.1, 3 + setting, 0, cv::Size(40, 40));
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

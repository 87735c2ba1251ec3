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
// tools/measure_face_boxes.cpp. Finding: a Haar cascade searches a copy shrunk by
// SHRINK (177x133 for 320x240), with boxes from MIN_FACE to MAX_FACE frame pixels
// wide; it finds every face, fast. Placing: the improved LBP cascade then looks
// again around each face found, at full size; its box sits lower and tighter on
// the face, which puts the mouth bands under the nose and over the mouth.
static const double SCALE_FACTOR = 1.2;
static const double SHRINK = 1.8;
static const int MIN_FACE = 48;
static const int MAX_FACE = 200;
// How the placing box relates to the finding box, on average: its width, and its
// centre's drop, as fractions of the finding box's width. Used when placing fails.
static const double PLACING_WIDTH = 0.69;
static const double PLACING_DROP = 0.085;
// The placing cascade sees every face about this wide, whatever its size in the frame.
static const double PLACING_SEEN_WIDTH = 60.0;

const char* const fdlib_haar_cascade_dir = SMILE_CASCADE_DIR;
const char* const fdlib_lbp_cascade_dir = SMILE_LBP_CASCADE_DIR;
const char* const fdlib_default_cascade = SMILE_CASCADE_DIR "/haarcascade_frontalface_alt2.xml";
static const char* const placing_cascade_file = SMILE_LBP_CASCADE_DIR "/lbpcascade_frontalface_improved.xml";

static std::vector<detected_face> last_faces;
static face_finder scripted_finder = nullptr;
static unsigned long detection_count = 0;

static std::string cascade_file = fdlib_default_cascade;
static bool cascade_tried = false;
static cv::CascadeClassifier cascade;
static bool placing_enabled = true;
static bool placing_tried = false;
static cv::CascadeClassifier placing_cascade;

// Loads a cascade file quietly; one line on standard error when it cannot be loaded.
static void load_cascade_file(const std::string& file, cv::CascadeClassifier* into)
{
    // OpenCV's own log would add lines of its own; the one line below says it all.
    cv::utils::logging::LogLevel level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    bool loaded = false;
    try {
        loaded = into->load(file);
    } catch (const cv::Exception&) {
        loaded = false;
    }
    cv::utils::logging::setLogLevel(level);
    if (!loaded)
        std::fprintf(stderr, "face detector: cannot load cascade \"%s\"\n", file.c_str());
}

// Loads the finding cascade on first use; null when it cannot be loaded.
static cv::CascadeClassifier* load_cascade()
{
    if (!cascade_tried) {
        cascade_tried = true;
        load_cascade_file(cascade_file, &cascade);
    }
    return cascade.empty() ? nullptr : &cascade;
}

// The placing cascade; null when it is off or cannot be loaded.
static cv::CascadeClassifier* load_placing_cascade()
{
    if (!placing_enabled)
        return nullptr;
    if (!placing_tried) {
        placing_tried = true;
        load_cascade_file(placing_cascade_file, &placing_cascade);
    }
    return placing_cascade.empty() ? nullptr : &placing_cascade;
}

void fdlib_use_placing(bool enabled)
{
    placing_enabled = enabled;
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

// The face box from the finding cascade's box, as the placing cascade would put it.
static cv::Rect2d estimated_placing_box(const cv::Rect2d& found)
{
    double w = found.width * PLACING_WIDTH;
    double cx = found.x + found.width / 2;
    double cy = found.y + found.height / 2 + found.width * PLACING_DROP;
    return cv::Rect2d(cx - w / 2, cy - w / 2, w, w);
}

// Looks again around a found face (upright coordinates) with the placing cascade,
// on an upright, possibly enlarged copy of just that region. False when it sees none.
static bool place_face(cv::CascadeClassifier* placing, const cv::Mat& bottom_up, const cv::Rect2d& found,
                       cv::Rect2d* placed)
{
    const int width = bottom_up.cols, height = bottom_up.rows;
    const double margin = found.width * 0.2;
    cv::Rect region(int(found.x - margin), int(found.y - margin), int(found.width + 2 * margin),
                    int(found.height + 2 * margin));
    region &= cv::Rect(0, 0, width, height);
    if (region.width < 8 || region.height < 8)
        return false;
    // The region's upright rows are the frame's bottom-up rows counted from the top.
    cv::Mat bottom_up_region = bottom_up(cv::Rect(region.x, height - region.y - region.height, region.width,
                                                  region.height));
    static cv::Mat region_upright, region_scaled;  // kept between frames
    cv::flip(bottom_up_region, region_upright, 0);
    const double expected = found.width * PLACING_WIDTH;
    const double enlarge = PLACING_SEEN_WIDTH / expected;
    cv::resize(region_upright, region_scaled, cv::Size(), enlarge, enlarge,
               enlarge > 1.0 ? cv::INTER_LINEAR : cv::INTER_AREA);
    std::vector<cv::Rect> boxes;
    const int smallest = int(PLACING_SEEN_WIDTH * 0.8), largest = int(PLACING_SEEN_WIDTH * 1.25);
    placing->detectMultiScale(region_scaled, boxes, 1.1, 2, 0, cv::Size(smallest, smallest),
                              cv::Size(largest, largest));
    if (boxes.empty())
        return false;
    const cv::Rect* best = &boxes[0];
    for (const cv::Rect& b : boxes)
        if (b.width > best->width)
            best = &b;
    *placed = cv::Rect2d(region.x + best->x / enlarge, region.y + best->y / enlarge, best->width / enlarge,
                         best->height / enlarge);
    return true;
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
    cv::CascadeClassifier* placing = load_placing_cascade();
    for (const cv::Rect& b : small_boxes) {
        cv::Rect2d box(b.x * to_frame_x, b.y * to_frame_y, b.width * to_frame_x, b.height * to_frame_y);
        if (placing != nullptr) {
            cv::Rect2d placed;
            box = place_face(placing, bottom_up, box, &placed) ? placed : estimated_placing_box(box);
        }
        detected_face face;
        face.x = int(box.x + box.width / 2);
        face.y = height - 1 - int(box.y + box.height / 2);
        face.size = int(box.width / 2);
        faces->push_back(face);
    }
}

void fdlib_reset()
{
    last_faces.clear();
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

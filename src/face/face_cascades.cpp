// The OpenCV cascade searches of the face detector.
#include "face/face_cascades.h"
#include "face/detector_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

// The finding cascades look with a 20x20 window; a face is searched for on a copy
// scaled so that the smallest face sought is this wide, a little above the window.
static const double SEARCH_SMALLEST = 24.0;
static const double SCALE_FACTOR = 1.1;
// Following: a region this many face widths around the last box, scaled so the
// face is FOLLOW_SEEN_WIDTH wide there, searched from 0.8 to 1.25 times that.
static const double FOLLOW_MARGIN = 0.35;
static const double FOLLOW_SEEN_WIDTH = 36.0;
// When that look misses a face narrower than this, it looks again with the face this wide.
static const double FOLLOW_CLOSER_WIDTH = 54.0;
static const double FOLLOW_SMALLEST = 0.8, FOLLOW_LARGEST = 1.25;
// Confirming a newly found face: a region this many widths around it, the face
// seen this wide there.
static const double CONFIRM_MARGIN = 0.25;
static const double CONFIRM_SEEN_WIDTH = 48.0;
// The improved LBP cascade's box against the finding box, on average: its width,
// and its centre's drop, as fractions of the finding box's width.
static const double PLACING_WIDTH = 0.69;
static const double PLACING_DROP = 0.085;
// That cascade looks in a region this many widths around the found face, the
// face seen this wide there, with this many neighbours agreeing.
static const double PLACING_MARGIN = 0.2;
static const double PLACING_SEEN_WIDTH = 60.0;
static const int PLACING_NEIGHBORS = 2;

const char* const fdlib_haar_cascade_dir = SMILE_CASCADE_DIR;
const char* const fdlib_lbp_cascade_dir = SMILE_LBP_CASCADE_DIR;
const char* const fdlib_default_cascade = SMILE_CASCADE_DIR "/haarcascade_frontalface_alt2.xml";

static const char* const confirming_file = SMILE_CASCADE_DIR "/haarcascade_frontalface_alt.xml";
static const char* const profile_file = SMILE_CASCADE_DIR "/haarcascade_profileface.xml";
static const char* const placing_file = SMILE_LBP_CASCADE_DIR "/lbpcascade_frontalface_improved.xml";

struct cascade_slot {
    std::string file;
    bool tried;
    cv::CascadeClassifier classifier;
};

static cascade_slot frontal = {fdlib_default_cascade, false, cv::CascadeClassifier()};
static cascade_slot profile = {profile_file, false, cv::CascadeClassifier()};
static cascade_slot confirming = {confirming_file, false, cv::CascadeClassifier()};
static cascade_slot placing = {placing_file, false, cv::CascadeClassifier()};
static bool placing_enabled = true;

// Loads a slot's cascade on first use, quietly; one stderr line when it cannot be loaded.
static cv::CascadeClassifier* slot_cascade(cascade_slot* slot)
{
    if (!slot->tried) {
        slot->tried = true;
        // OpenCV's own log would add lines of its own; the one line below says it all.
        cv::utils::logging::LogLevel level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        bool loaded = false;
        try {
            loaded = slot->classifier.load(slot->file);
        } catch (const cv::Exception&) {
            loaded = false;
        }
        cv::utils::logging::setLogLevel(level);
        if (!loaded)
            std::fprintf(stderr, "face detector: cannot load cascade \"%s\"\n", slot->file.c_str());
    }
    return slot->classifier.empty() ? nullptr : &slot->classifier;
}

void cascades_use_finder(const char* path)
{
    frontal.file = path != nullptr ? path : fdlib_default_cascade;
    frontal.classifier = cv::CascadeClassifier();
    frontal.tried = false;
    slot_cascade(&frontal);
}

bool cascades_ready()
{
    return slot_cascade(&frontal) != nullptr;
}

void cascades_use_placing(bool enabled)
{
    placing_enabled = enabled;
}

// Boxes of one cascade on an image shown at `scale` of the frame, in frame pixels;
// mirrored looks for the profile cascade, which knows faces turned one way only.
static void search_scaled(cv::CascadeClassifier* classifier, const cv::Mat& image, double scale, double smallest,
                          double largest, int min_neighbors, bool mirrored, cv::Point2d origin,
                          std::vector<cv::Rect2d>* found)
{
    static cv::Mat flipped;
    const cv::Mat* look = &image;
    if (mirrored) {
        cv::flip(image, flipped, 1);
        look = &flipped;
    }
    int lo = std::max(1, int(std::lround(smallest))), hi = std::max(lo, int(std::lround(largest)));
    std::vector<cv::Rect> boxes;
    classifier->detectMultiScale(*look, boxes, SCALE_FACTOR, min_neighbors, 0, cv::Size(lo, lo), cv::Size(hi, hi));
    for (const cv::Rect& b : boxes) {
        double x = mirrored ? image.cols - b.x - b.width : b.x;
        found->push_back(cv::Rect2d(origin.x + x / scale, origin.y + b.y / scale, b.width / scale, b.height / scale));
    }
}

// Faces turned either way: the profile cascade, and its look in the mirror.
static void search_turned(const cv::Mat& image, double scale, double smallest, double largest, int min_neighbors,
                          cv::Point2d origin, std::vector<cv::Rect2d>* found)
{
    cv::CascadeClassifier* turned = slot_cascade(&profile);
    if (turned == nullptr)
        return;
    search_scaled(turned, image, scale, smallest, largest, min_neighbors, false, origin, found);
    search_scaled(turned, image, scale, smallest, largest, min_neighbors, true, origin, found);
}

// Frontal faces, or when there are none, faces turned either way.
static void search_all_kinds(const cv::Mat& image, double scale, double smallest, double largest, int min_neighbors,
                             cv::Point2d origin, std::vector<cv::Rect2d>* found)
{
    cv::CascadeClassifier* finder = slot_cascade(&frontal);
    if (finder == nullptr)
        return;
    search_scaled(finder, image, scale, smallest, largest, min_neighbors, false, origin, found);
    if (found->empty())
        search_turned(image, scale, smallest, largest, min_neighbors, origin, found);
}

// Whether two boxes cover much of the same face.
static bool overlapping(const cv::Rect2d& a, const cv::Rect2d& b)
{
    return (a & b).area() > 0.3 * std::min(a.area(), b.area());
}

static bool on_known_face(const cv::Rect2d& box, const std::vector<cv::Rect2d>* known)
{
    if (known != nullptr)
        for (const cv::Rect2d& k : *known)
            if (overlapping(box, k))
                return true;
    return false;
}

// Two views of one face (left and right profile looks) overlap: keep the larger.
static void drop_overlaps(std::vector<cv::Rect2d>* boxes)
{
    std::sort(boxes->begin(), boxes->end(), [](const cv::Rect2d& a, const cv::Rect2d& b) { return a.width > b.width; });
    std::vector<cv::Rect2d> kept;
    for (const cv::Rect2d& b : *boxes) {
        bool overlaps = false;
        for (const cv::Rect2d& k : kept)
            overlaps = overlaps || overlapping(b, k);
        if (!overlaps)
            kept.push_back(b);
    }
    boxes->swap(kept);
}

// The part of the frame around a box, `margin` face widths each side, clipped.
static cv::Rect region_around(const cv::Rect2d& box, double margin, const cv::Size& frame)
{
    const double m = box.width * margin;
    cv::Rect region(int(std::floor(box.x - m)), int(std::floor(box.y - m)), int(std::ceil(box.width + 2 * m)),
                    int(std::ceil(box.height + 2 * m)));
    return region & cv::Rect(0, 0, frame.width, frame.height);
}

// The part of the frame around `box`, scaled so that a face `face_width` wide
// is `seen_width` wide there: what the looks near a known face search. False
// when too little of the region is inside the frame.
struct scaled_region {
    cv::Mat image;
    double scale;        // its pixels per frame pixel
    cv::Point2d origin;  // its top left corner in the frame
};

static bool region_scaled(const cv::Mat& upright, const cv::Rect2d& box, double margin, double face_width,
                          double seen_width, scaled_region* out)
{
    cv::Rect region = region_around(box, margin, upright.size());
    if (region.width < 8 || region.height < 8 || !(face_width > 0))
        return false;
    const double scale = seen_width / face_width;
    cv::resize(upright(region), out->image, cv::Size(), scale, scale, scale > 1.0 ? cv::INTER_LINEAR : cv::INTER_AREA);
    // The scale the copy really has may differ from the one asked for by the rounding of its size.
    out->scale = double(out->image.cols) / region.width;
    out->origin = cv::Point2d(region.x, region.y);
    return true;
}

// A second cascade, trained apart, looks again at a frontal face the full search
// found; clothing and background that fool one cascade rarely fool both.
static bool confirmed(const cv::Mat& upright, const cv::Rect2d& box, int min_neighbors)
{
    cv::CascadeClassifier* second = slot_cascade(&confirming);
    if (second == nullptr)
        return true;
    static scaled_region near;  // its image kept between frames
    if (!region_scaled(upright, box, CONFIRM_MARGIN, box.width, CONFIRM_SEEN_WIDTH, &near))
        return false;
    std::vector<cv::Rect2d> boxes;
    search_scaled(second, near.image, near.scale, CONFIRM_SEEN_WIDTH * 0.7, CONFIRM_SEEN_WIDTH * 1.4, min_neighbors,
                  false, near.origin, &boxes);
    return !boxes.empty();
}

void cascades_full_search(const cv::Mat& upright, int min_width, int max_width, int min_neighbors,
                          const std::vector<cv::Rect2d>* known, std::vector<cv::Rect2d>* found)
{
    if (upright.empty() || min_width <= 0)
        return;
    static cv::Mat small;  // kept between frames
    const double scale = std::min(1.0, SEARCH_SMALLEST / min_width);
    const cv::Mat* image = &upright;
    if (scale < 1.0) {
        cv::resize(upright, small, cv::Size(), scale, scale, cv::INTER_AREA);
        image = &small;
    }
    // The scale the copy really has may differ from the one asked for by the rounding of its size.
    const double real_scale = double(image->cols) / upright.cols;
    std::vector<cv::Rect2d> frontal_boxes;
    search_scaled(slot_cascade(&frontal), *image, real_scale, min_width * real_scale, max_width * real_scale,
                  min_neighbors, false, cv::Point2d(0, 0), &frontal_boxes);
    for (const cv::Rect2d& box : frontal_boxes)
        if (!on_known_face(box, known) && confirmed(upright, box, min_neighbors))
            found->push_back(box);
    if (found->empty() && frontal_boxes.empty() && known == nullptr)
        search_turned(*image, real_scale, min_width * real_scale, max_width * real_scale, min_neighbors,
                      cv::Point2d(0, 0), found);
    drop_overlaps(found);
}

// The faces in the region around `last`, the face seen `seen_width` wide there.
static void look_around(const cv::Mat& upright, const cv::Rect2d& last, double seen_width, int min_neighbors,
                        std::vector<cv::Rect2d>* boxes)
{
    static scaled_region near;  // its image kept between frames
    if (!region_scaled(upright, last, FOLLOW_MARGIN, last.width, seen_width, &near))
        return;
    search_all_kinds(near.image, near.scale, seen_width * FOLLOW_SMALLEST, seen_width * FOLLOW_LARGEST, min_neighbors,
                     near.origin, boxes);
}

bool cascades_follow(const cv::Mat& upright, const cv::Rect2d& last, int min_neighbors, cv::Rect2d* found)
{
    std::vector<cv::Rect2d> boxes;
    look_around(upright, last, FOLLOW_SEEN_WIDTH, min_neighbors, &boxes);
    // A small face turned away may need more pixels than the usual look gives it.
    if (boxes.empty() && last.width < FOLLOW_CLOSER_WIDTH)
        look_around(upright, last, FOLLOW_CLOSER_WIDTH, min_neighbors, &boxes);
    if (boxes.empty())
        return false;
    const cv::Point2d centre(last.x + last.width / 2, last.y + last.height / 2);
    double best_distance = -1;
    for (const cv::Rect2d& b : boxes) {
        cv::Point2d c(b.x + b.width / 2, b.y + b.height / 2);
        double distance = cv::norm(c - centre);
        if (best_distance < 0 || distance < best_distance) {
            best_distance = distance;
            *found = b;
        }
    }
    return true;
}

// The improved LBP cascade's box, looked for around a found face at full size.
static bool lbp_box(cv::CascadeClassifier* lbp, const cv::Mat& upright, const cv::Rect2d& found, cv::Rect2d* placed)
{
    static scaled_region near;  // its image kept between frames
    if (!region_scaled(upright, found, PLACING_MARGIN, found.width * PLACING_WIDTH, PLACING_SEEN_WIDTH, &near))
        return false;
    std::vector<cv::Rect2d> boxes;
    search_scaled(lbp, near.image, near.scale, PLACING_SEEN_WIDTH * 0.8, PLACING_SEEN_WIDTH * 1.25, PLACING_NEIGHBORS,
                  false, near.origin, &boxes);
    if (boxes.empty())
        return false;
    *placed = *std::max_element(boxes.begin(), boxes.end(),
                                [](const cv::Rect2d& a, const cv::Rect2d& b) { return a.width < b.width; });
    return true;
}

cv::Rect2d cascades_placing_box(const cv::Mat& upright, const cv::Rect2d& found)
{
    cv::CascadeClassifier* lbp = placing_enabled ? slot_cascade(&placing) : nullptr;
    cv::Rect2d placed;
    if (lbp != nullptr && lbp_box(lbp, upright, found, &placed))
        return placed;
    const double w = found.width * PLACING_WIDTH;
    const double cx = found.x + found.width / 2;
    const double cy = found.y + found.height / 2 + found.width * PLACING_DROP;
    return cv::Rect2d(cx - w / 2, cy - w / 2, w, w);
}

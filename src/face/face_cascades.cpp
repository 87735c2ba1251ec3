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
constexpr double SEARCH_SMALLEST = 24.0;
constexpr double SCALE_FACTOR = 1.1;
// The whole frame is searched for frontal faces in two passes. A coarse pass
// looks over it with sparser scales, every window that fires a hit; the usual look
// then searches a region around each hit, and only what that look finds counts.
// The coarse pass sees the smaller faces on a copy where the smallest face is the
// cascade's window wide, and faces from twice the window up on a copy half the
// searched one's size (where the cascade steps two pixels, not one).
constexpr double COARSE_SCALE_FACTOR = 1.2;
// Windows whose sides and corners differ by less than this share of their size are one hit.
constexpr double COARSE_GROUPING = 0.2;
// The look around a hit: this many hit widths each side, faces from 1/HIT_SIZES
// to HIT_SIZES times its width. Hits about as large (within HIT_SAME_SIZE) and
// nearer than HIT_SAME_PLACE widths share one look.
constexpr double HIT_MARGIN = 0.3, HIT_SIZES = 1.3, HIT_SAME_SIZE = 1.1, HIT_SAME_PLACE = 0.2;
// A look near a face already found (following it, or placing its box) searches
// for faces from NEAR_SMALLEST to NEAR_LARGEST times the width it expects there.
constexpr double NEAR_SMALLEST = 0.8, NEAR_LARGEST = 1.25;
// Following: a region this many face widths around the last box, scaled so the
// face is FOLLOW_SEEN_WIDTH wide there.
constexpr double FOLLOW_MARGIN = 0.35;
constexpr double FOLLOW_SEEN_WIDTH = 36.0;
// When that look misses a face narrower than this, it looks again with the face this wide.
constexpr double FOLLOW_CLOSER_WIDTH = 54.0;
// Confirming a newly found face: a region this many widths around it, the face
// seen this wide there, searched from CONFIRM_SMALLEST to CONFIRM_LARGEST times that.
constexpr double CONFIRM_MARGIN = 0.25;
constexpr double CONFIRM_SEEN_WIDTH = 48.0;
constexpr double CONFIRM_SMALLEST = 0.7, CONFIRM_LARGEST = 1.4;
// A face at least this share of the frame's shorter side wide is close to the camera.
constexpr double CONFIRM_CLOSE_FACE = 0.5;
// The improved LBP cascade's box against the finding box, on average: its width,
// and its centre's drop, as fractions of the finding box's width.
constexpr double PLACING_WIDTH = 0.69;
constexpr double PLACING_DROP = 0.085;
// That cascade looks in a region this many widths around the found face, the
// face seen this wide there, with this many neighbours agreeing.
constexpr double PLACING_MARGIN = 0.2;
constexpr double PLACING_SEEN_WIDTH = 60.0;
constexpr int PLACING_NEIGHBORS = 2;
// A region with less of the frame than this many pixels a side (once cut at the
// frame's edge) holds too little of a face to look at.
constexpr int SMALLEST_REGION = 8;
// Two boxes show the same face when their intersection covers more than this
// share of the smaller one.
constexpr double SAME_FACE_OVERLAP = 0.3;

const char* const fdlib_haar_cascade_dir = SMILE_CASCADE_DIR;
const char* const fdlib_lbp_cascade_dir = SMILE_LBP_CASCADE_DIR;
const char* const fdlib_default_cascade = SMILE_CASCADE_DIR "/haarcascade_frontalface_alt2.xml";

static const char* const confirming_file = SMILE_CASCADE_DIR "/haarcascade_frontalface_alt.xml";
static const char* const profile_file = SMILE_CASCADE_DIR "/haarcascade_profileface.xml";
static const char* const placing_file = SMILE_LBP_CASCADE_DIR "/lbpcascade_frontalface_improved.xml";

face_cascades::face_cascades()
    : frontal{fdlib_default_cascade, false, cv::CascadeClassifier()},
      profile{profile_file, false, cv::CascadeClassifier()},
      confirming{confirming_file, false, cv::CascadeClassifier()},
      placing{placing_file, false, cv::CascadeClassifier()}
{
}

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

void cascades_use_finder(face_cascades* cascades, const char* path)
{
    cascades->frontal.file = path != nullptr ? path : fdlib_default_cascade;
    cascades->frontal.classifier = cv::CascadeClassifier();
    cascades->frontal.tried = false;
    slot_cascade(&cascades->frontal);
}

bool cascades_ready(face_cascades* cascades)
{
    return slot_cascade(&cascades->frontal) != nullptr;
}

void cascades_use_placing(face_cascades* cascades, bool enabled)
{
    cascades->placing_enabled = enabled;
}

// The turn by `roll` radians, clockwise on screen, as a 2x2 matrix.
static cv::Matx22d turn_of(double roll)
{
    const double c = std::cos(roll), s = std::sin(roll);
    return cv::Matx22d(c, -s, s, c);
}

// A box of a region's image as a face box of the frame.
static face_box to_frame_box(const scaled_region& region, double x, double y, double width, double height)
{
    const double scale = region.scale;
    if (region.roll == 0)
        return face_box{cv::Rect2d(region.to_frame(0, 2) + x / scale, region.to_frame(1, 2) + y / scale,
                                   width / scale, height / scale),
                        0.0};
    const cv::Point2d centre(x + width / 2, y + height / 2);
    const cv::Matx23d& m = region.to_frame;
    const cv::Point2d at(m(0, 0) * centre.x + m(0, 1) * centre.y + m(0, 2),
                         m(1, 0) * centre.x + m(1, 1) * centre.y + m(1, 2));
    return face_box{cv::Rect2d(at.x - width / (2 * scale), at.y - height / (2 * scale), width / scale,
                               height / scale),
                    region.roll};
}

// What a look searches: the region's image, or its mirror image for the profile
// cascade, which knows faces turned one way only.
static const cv::Mat& looked_image(face_cascades* cascades, const scaled_region& region, bool mirrored)
{
    if (!mirrored)
        return region.image;
    cv::flip(region.image, cascades->mirror_image, 1);
    return cascades->mirror_image;
}

// A box of the looked image as a face box of the frame.
static face_box found_box(const scaled_region& region, bool mirrored, const cv::Rect& b)
{
    const double x = mirrored ? region.image.cols - b.x - b.width : b.x;
    return to_frame_box(region, x, b.y, b.width, b.height);
}

// Boxes of one cascade on a region, as face boxes of the frame.
static void search_region(face_cascades* cascades, cv::CascadeClassifier* classifier, const scaled_region& region,
                          double smallest, double largest, int min_neighbors, bool mirrored,
                          std::vector<face_box>* found)
{
    const cv::Mat& look = looked_image(cascades, region, mirrored);
    int lo = std::max(1, int(std::lround(smallest))), hi = std::max(lo, int(std::lround(largest)));
    std::vector<cv::Rect> boxes;
    classifier->detectMultiScale(look, boxes, SCALE_FACTOR, min_neighbors, 0, cv::Size(lo, lo), cv::Size(hi, hi));
    for (const cv::Rect& b : boxes)
        found->push_back(found_box(region, mirrored, b));
}

// Faces turned away, the ways `parts` names: the profile cascade, and its look in the mirror.
static void search_turned(face_cascades* cascades, const scaled_region& region, double smallest, double largest,
                          int min_neighbors, unsigned parts, std::vector<face_box>* found)
{
    cv::CascadeClassifier* turned = slot_cascade(&cascades->profile);
    if (turned == nullptr)
        return;
    if (parts & SEARCH_PROFILE)
        search_region(cascades, turned, region, smallest, largest, min_neighbors, false, found);
    if (parts & SEARCH_PROFILE_MIRRORED)
        search_region(cascades, turned, region, smallest, largest, min_neighbors, true, found);
}

// Frontal faces, or when there are none, faces turned either way.
static void search_all_kinds(face_cascades* cascades, const scaled_region& region, double smallest, double largest,
                             int min_neighbors, std::vector<face_box>* found)
{
    cv::CascadeClassifier* finder = slot_cascade(&cascades->frontal);
    if (finder == nullptr)
        return;
    search_region(cascades, finder, region, smallest, largest, min_neighbors, false, found);
    if (found->empty())
        search_turned(cascades, region, smallest, largest, min_neighbors, SEARCH_TURNED_AWAY, found);
}

// Whether two boxes cover much of the same face.
static bool overlapping(const cv::Rect2d& a, const cv::Rect2d& b)
{
    return (a & b).area() > SAME_FACE_OVERLAP * std::min(a.area(), b.area());
}

static bool on_known_face(const face_box& face, const std::vector<face_box>* known)
{
    if (known != nullptr)
        for (const face_box& k : *known)
            if (overlapping(face.box, k.box))
                return true;
    return false;
}

// Two views of one face (left and right profile looks) overlap: keep the larger.
static void drop_overlaps(std::vector<face_box>* boxes)
{
    std::sort(boxes->begin(), boxes->end(),
              [](const face_box& a, const face_box& b) { return a.box.width > b.box.width; });
    std::vector<face_box> kept;
    for (const face_box& b : *boxes) {
        bool overlaps = false;
        for (const face_box& k : kept)
            overlaps = overlaps || overlapping(b.box, k.box);
        if (!overlaps)
            kept.push_back(b);
    }
    boxes->swap(kept);
}

// The part of the frame around a box, `margin` face widths each side.
static cv::Rect region_around(const cv::Rect2d& box, double margin)
{
    const double m = box.width * margin;
    return cv::Rect(int(std::floor(box.x - m)), int(std::floor(box.y - m)), int(std::ceil(box.width + 2 * m)),
                    int(std::ceil(box.height + 2 * m)));
}

// The part of the frame around a face, scaled so that a face `face_width` wide
// is `seen_width` wide there, and turned by the face's roll so that the face
// stands upright in it (unless it is nearly upright already): what the looks near
// a known face search. False when too
// little of the region is inside the frame. With `past_edge`, an upright region
// reaching past the frame's edge continues the edge (for following a face that
// grows past it); else it is cut at the edge.
static bool region_scaled(face_cascades* cascades, const cv::Mat& upright, const face_box& face, double margin,
                          double face_width, double seen_width, bool past_edge, scaled_region* out)
{
    if (!(face_width > 0))
        return false;
    const double scale = seen_width / face_width;
    const int interpolation = scale > 1.0 ? cv::INTER_LINEAR : cv::INTER_AREA;
    const double roll = looked_at_roll(face.roll);
    const cv::Rect frame(0, 0, upright.cols, upright.rows);
    const cv::Rect whole_region = region_around(face.box, margin);
    if (roll == 0 && (!past_edge || (whole_region & frame) == whole_region)) {
        const cv::Rect region = whole_region & frame;
        if (region.width < SMALLEST_REGION || region.height < SMALLEST_REGION)
            return false;
        cv::resize(upright(region), out->image, cv::Size(), scale, scale, interpolation);
        // The scale the copy really has may differ from the one asked for by the rounding of its size.
        out->scale = double(out->image.cols) / region.width;
        out->to_frame = cv::Matx23d(1 / out->scale, 0, region.x, 0, 1 / out->scale, region.y);
        out->roll = 0;
        return true;
    }
    // A face rolled further, or one reaching past the frame's edge (a head close to
    // the camera): the region's sides, and the part of the frame that holds it,
    // which is scaled first (averaging the pixels it shrinks), then turned, the
    // frame's edge continued where the region reaches past it.
    const double m = face.box.width * margin;
    const double wide = face.box.width + 2 * m, high = face.box.height + 2 * m;
    const cv::Matx22d turn = turn_of(roll);
    const double c = std::fabs(turn(0, 0)), s = std::fabs(turn(1, 0));
    const cv::Point2d centre = box_centre(face.box);
    const double reach_x = (wide * c + high * s) / 2 + 1, reach_y = (wide * s + high * c) / 2 + 1;
    cv::Rect held(int(std::floor(centre.x - reach_x)), int(std::floor(centre.y - reach_y)),
                  int(std::ceil(2 * reach_x)), int(std::ceil(2 * reach_y)));
    held &= frame;
    if (held.width < SMALLEST_REGION || held.height < SMALLEST_REGION)
        return false;
    cv::Mat& shrunk = cascades->shrunk;
    cv::resize(upright(held), shrunk, cv::Size(), scale, scale, interpolation);
    const double sx = double(shrunk.cols) / held.width, sy = double(shrunk.rows) / held.height;
    const int cols = std::max(1, int(std::lround(wide * scale))), rows = std::max(1, int(std::lround(high * scale)));
    // A point p of the region lies at centre + turn (p - its middle) / scale in the frame.
    const cv::Point2d middle(cols / 2.0, rows / 2.0);
    const cv::Point2d start = centre - cv::Point2d(turn * cv::Vec2d(middle.x, middle.y)) * (1 / scale);
    out->to_frame = cv::Matx23d(turn(0, 0) / scale, turn(0, 1) / scale, start.x, turn(1, 0) / scale,
                                turn(1, 1) / scale, start.y);
    // The same from pixel indices of the region to pixel indices of the shrunk copy.
    const cv::Matx23d& f = out->to_frame;
    const cv::Matx23d to_shrunk(sx * f(0, 0), sx * f(0, 1), sx * (f(0, 0) * 0.5 + f(0, 1) * 0.5 + f(0, 2) - held.x) - 0.5,
                                sy * f(1, 0), sy * f(1, 1), sy * (f(1, 0) * 0.5 + f(1, 1) * 0.5 + f(1, 2) - held.y) - 0.5);
    cv::warpAffine(shrunk, out->image, cv::Mat(to_shrunk), cv::Size(cols, rows), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    out->scale = scale;
    out->roll = roll;
    return true;
}

// A second cascade, trained apart, looks again at a frontal face the full search
// found; clothing and background that fool one cascade rarely fool both.
static bool confirmed(face_cascades* cascades, const cv::Mat& upright, const face_box& face, int min_neighbors)
{
    cv::CascadeClassifier* second = slot_cascade(&cascades->confirming);
    if (second == nullptr)
        return true;
    cascades->confirmations++;
    scaled_region& near = cascades->confirm_near;
    // A face so large reaching past the frame's edge is a head close to the camera:
    // it is confirmed with the edge continued. A smaller one is confirmed on the
    // region cut at the edge, where face-like patterns at the edge of an empty room fail.
    const bool close = face.box.width >= CONFIRM_CLOSE_FACE * std::min(upright.cols, upright.rows);
    if (!region_scaled(cascades, upright, face, CONFIRM_MARGIN, face.box.width, CONFIRM_SEEN_WIDTH, close, &near))
        return false;
    std::vector<face_box> boxes;
    search_region(cascades, second, near, CONFIRM_SEEN_WIDTH * CONFIRM_SMALLEST, CONFIRM_SEEN_WIDTH * CONFIRM_LARGEST,
                  min_neighbors, false, &boxes);
    return !boxes.empty();
}

// A copy of the whole (scaled) frame turned so that faces rolled by `roll`
// stand upright in it, the same size: its corners hold the frame's edge continued,
// and the frame's own corners, turned out of it, are left out.
static void turned_copy(const cv::Mat& image, double real_scale, double roll, scaled_region* out)
{
    const cv::Matx22d turn = turn_of(roll);
    const cv::Point2d middle(image.cols / 2.0, image.rows / 2.0);
    // A point p of the copy is the point middle + turn (p - middle) of the image.
    const cv::Point2d start = middle - cv::Point2d(turn * cv::Vec2d(middle.x, middle.y));
    const cv::Matx23d to_image(turn(0, 0), turn(0, 1), start.x, turn(1, 0), turn(1, 1), start.y);
    const cv::Matx23d by_index(turn(0, 0), turn(0, 1), start.x + 0.5 * (turn(0, 0) + turn(0, 1)) - 0.5, turn(1, 0),
                               turn(1, 1), start.y + 0.5 * (turn(1, 0) + turn(1, 1)) - 0.5);
    cv::warpAffine(image, out->image, cv::Mat(by_index), image.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    out->scale = real_scale;
    out->to_frame = to_image * (1 / real_scale);
    out->roll = roll;
}

// The coarse pass's hits on `image` (the whole frame shrunk, or a turned copy of
// it) from `lo` to `hi` pixels wide, in its pixels.
static void coarse_hits(face_cascades* cascades, cv::CascadeClassifier* classifier, const cv::Mat& image, int lo,
                        int hi, std::vector<cv::Rect>* hits)
{
    hits->clear();
    std::vector<cv::Rect> boxes;
    // The cascade's window (20 pixels for the built-in one; another finder may differ).
    const int window = std::max(1, classifier->getOriginalWindowSize().width);
    const int larger_from = 2 * window;
    const struct {
        cv::Mat* copy;
        double shrink;
        int from, to;
    } bands[] = {{&cascades->coarse_small, std::min(1.0, double(window) / lo), lo, std::min(hi, larger_from - 1)},
                 {&cascades->coarse_large, 0.5, std::max(lo, larger_from), hi}};
    for (const auto& band : bands) {
        if (band.from > band.to)
            continue;
        cv::resize(image, *band.copy, cv::Size(), band.shrink, band.shrink, cv::INTER_AREA);
        const double sx = double(image.cols) / band.copy->cols, sy = double(image.rows) / band.copy->rows;
        const int from = std::max(1, int(std::floor(band.from / sx))), to = std::max(from, int(std::ceil(band.to / sx)));
        classifier->detectMultiScale(*band.copy, boxes, COARSE_SCALE_FACTOR, 0, 0, cv::Size(from, from),
                                     cv::Size(to, to));
        // Every window that fired, one hit per cluster of them (each counted
        // twice, so a lone window is kept too).
        const size_t fired = boxes.size();
        for (size_t i = 0; i < fired; i++)
            boxes.push_back(boxes[i]);
        cv::groupRectangles(boxes, 1, COARSE_GROUPING);
        for (const cv::Rect& b : boxes)
            hits->push_back(cv::Rect(int(std::lround(b.x * sx)), int(std::lround(b.y * sy)),
                                     int(std::lround(b.width * sx)), int(std::lround(b.height * sy))));
    }
}

// Whether a hit shares the look already made around one of `looked`.
static bool looked_at(const cv::Rect& hit, const std::vector<cv::Rect>& looked)
{
    for (const cv::Rect& k : looked) {
        const double ratio = double(hit.width) / k.width;
        const double dx = (hit.x + hit.width / 2.0) - (k.x + k.width / 2.0);
        const double dy = (hit.y + hit.height / 2.0) - (k.y + k.height / 2.0);
        if (ratio > 1 / HIT_SAME_SIZE && ratio < HIT_SAME_SIZE && std::hypot(dx, dy) < HIT_SAME_PLACE * k.width)
            return true;
    }
    return false;
}

// The frontal faces of a region of the whole frame (its shrunk copy or a turned
// copy): the coarse pass, then the usual look around each hit.
static void search_whole(face_cascades* cascades, cv::CascadeClassifier* finder, const scaled_region& region,
                         bool mirrored, double smallest, double largest, int min_neighbors,
                         std::vector<face_box>* found)
{
    const cv::Mat& image = looked_image(cascades, region, mirrored);
    const int lo = std::max(1, int(std::lround(smallest))), hi = std::max(lo, int(std::lround(largest)));
    std::vector<cv::Rect> hits, looked, boxes, seen;
    coarse_hits(cascades, finder, image, lo, hi, &hits);
    const cv::Rect all(0, 0, image.cols, image.rows);
    for (const cv::Rect& h : hits) {
        if (looked_at(h, looked))
            continue;
        looked.push_back(h);
        const int m = int(std::ceil(h.width * HIT_MARGIN));
        const cv::Rect near = cv::Rect(h.x - m, h.y - m, h.width + 2 * m, h.height + 2 * m) & all;
        const int from = std::max(lo, int(std::floor(h.width / HIT_SIZES)));
        const int to = std::min(hi, int(std::ceil(h.width * HIT_SIZES)));
        if (from > to || near.width < from || near.height < from)
            continue;
        finder->detectMultiScale(image(near), boxes, SCALE_FACTOR, min_neighbors, 0, cv::Size(from, from),
                                 cv::Size(to, to));
        for (cv::Rect b : boxes) {
            b += near.tl();
            bool same = false;
            for (const cv::Rect& k : seen)
                same = same || overlapping(k, b);
            if (!same) {
                seen.push_back(b);
                found->push_back(found_box(region, mirrored, b));
            }
        }
    }
}

// Heads turned away over the whole frame, the ways `parts` names: the profile
// cascade as its frontal search goes (a coarse pass, the usual look around its
// hits), and the same on the mirror image for heads turned the other way.
static void search_turned_whole(face_cascades* cascades, const scaled_region& whole, double smallest,
                                double largest, int min_neighbors, unsigned parts, std::vector<face_box>* found)
{
    cv::CascadeClassifier* turned = slot_cascade(&cascades->profile);
    if (turned == nullptr)
        return;
    for (const bool mirrored : {false, true})
        if (parts & (mirrored ? SEARCH_PROFILE_MIRRORED : SEARCH_PROFILE)) {
            cascades->profile_looks++;
            search_whole(cascades, turned, whole, mirrored, smallest, largest, min_neighbors, found);
        }
}

void cascades_full_search(face_cascades* cascades, const cv::Mat& upright, int min_width, int max_width,
                          int min_neighbors, const std::vector<face_box>* known, unsigned parts,
                          const std::vector<double>& rolls, std::vector<face_box>* found)
{
    if (upright.empty() || min_width <= 0)
        return;
    scaled_region& whole = cascades->whole;
    const double scale = std::min(1.0, SEARCH_SMALLEST / min_width);
    if (scale < 1.0)
        cv::resize(upright, whole.image, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        upright.copyTo(whole.image);
    // The scale the copy really has may differ from the one asked for by the rounding of its size.
    whole.scale = double(whole.image.cols) / upright.cols;
    whole.to_frame = cv::Matx23d(1 / whole.scale, 0, 0, 0, 1 / whole.scale, 0);
    whole.roll = 0;
    const double smallest = min_width * whole.scale, largest = max_width * whole.scale;
    cv::CascadeClassifier* finder = slot_cascade(&cascades->frontal);
    if (finder == nullptr)
        return;
    std::vector<face_box> frontal_boxes;
    if (parts & SEARCH_UPRIGHT)
        search_whole(cascades, finder, whole, false, smallest, largest, min_neighbors, &frontal_boxes);
    for (const face_box& box : frontal_boxes)
        if (!on_known_face(box, known) && confirmed(cascades, upright, box, min_neighbors))
            found->push_back(box);
    // The turned copies, also beside known faces: a second face may enter tilted.
    scaled_region& turned = cascades->turned;
    for (size_t r = 0; r < rolls.size() && found->empty(); r++) {
        cascades->turned_copies++;
        turned_copy(whole.image, whole.scale, rolls[r], &turned);
        std::vector<face_box> rolled;
        search_whole(cascades, finder, turned, false, smallest, largest, min_neighbors, &rolled);
        for (const face_box& box : rolled)
            if (!on_known_face(box, known) && confirmed(cascades, upright, box, min_neighbors))
                found->push_back(box);
        frontal_boxes.insert(frontal_boxes.end(), rolled.begin(), rolled.end());
    }
    if ((parts & SEARCH_TURNED_AWAY) && found->empty() && frontal_boxes.empty())
        search_turned_whole(cascades, whole, smallest, largest, min_neighbors, parts, found);
    drop_overlaps(found);
}

// The faces in the region around `last`, the face seen `seen_width` wide there.
static void look_around(face_cascades* cascades, const cv::Mat& upright, const face_box& last, double seen_width,
                        int min_neighbors, std::vector<face_box>* boxes)
{
    scaled_region& near = cascades->follow_near;
    if (!region_scaled(cascades, upright, last, FOLLOW_MARGIN, last.box.width, seen_width, true, &near))
        return;
    search_all_kinds(cascades, near, seen_width * NEAR_SMALLEST, seen_width * NEAR_LARGEST, min_neighbors, boxes);
}

bool cascades_follow(face_cascades* cascades, const cv::Mat& upright, const face_box& last, int min_neighbors,
                     face_box* found)
{
    std::vector<face_box> boxes;
    look_around(cascades, upright, last, FOLLOW_SEEN_WIDTH, min_neighbors, &boxes);
    // A small face turned away may need more pixels than the usual look gives it.
    if (boxes.empty() && last.box.width < FOLLOW_CLOSER_WIDTH)
        look_around(cascades, upright, last, FOLLOW_CLOSER_WIDTH, min_neighbors, &boxes);
    if (boxes.empty())
        return false;
    const cv::Point2d centre = box_centre(last.box);
    double best_distance = -1;
    for (const face_box& b : boxes) {
        double distance = cv::norm(box_centre(b.box) - centre);
        if (best_distance < 0 || distance < best_distance) {
            best_distance = distance;
            *found = b;
        }
    }
    return true;
}

// The improved LBP cascade's box, looked for around a found face at full size.
static bool lbp_box(face_cascades* cascades, cv::CascadeClassifier* lbp, const cv::Mat& upright, const face_box& found,
                    cv::Rect2d* placed)
{
    scaled_region& near = cascades->placing_near;
    if (!region_scaled(cascades, upright, found, PLACING_MARGIN, found.box.width * PLACING_WIDTH, PLACING_SEEN_WIDTH, false,
                       &near))
        return false;
    std::vector<face_box> boxes;
    search_region(cascades, lbp, near, PLACING_SEEN_WIDTH * NEAR_SMALLEST, PLACING_SEEN_WIDTH * NEAR_LARGEST,
                  PLACING_NEIGHBORS, false, &boxes);
    if (boxes.empty())
        return false;
    *placed = std::max_element(boxes.begin(), boxes.end(), [](const face_box& a, const face_box& b) {
                  return a.box.width < b.box.width;
              })->box;
    return true;
}

cv::Rect2d cascades_placing_box(face_cascades* cascades, const cv::Mat& upright, const face_box& found)
{
    cv::CascadeClassifier* lbp = cascades->placing_enabled ? slot_cascade(&cascades->placing) : nullptr;
    cv::Rect2d placed;
    if (lbp != nullptr && lbp_box(cascades, lbp, upright, found, &placed))
        return placed;
    // The drop is along the face's own downward direction.
    const double w = found.box.width * PLACING_WIDTH, drop = found.box.width * PLACING_DROP;
    const cv::Point2d centre = dropped_along_roll(box_centre(found.box), drop, found.roll);
    return cv::Rect2d(centre.x - w / 2, centre.y - w / 2, w, w);
}

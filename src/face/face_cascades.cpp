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

// The window positions a cascade's scan visits on an image of `size` at one
// scale `factor` (its window `window` pixels wide there before scaling): it
// steps two pixels at scales up to 2, one above. 0 when the window does not fit.
static long scan_windows(cv::Size size, int window, double factor)
{
    const int cols = int(std::lround(size.width / factor)), rows = int(std::lround(size.height / factor));
    if (cols < window || rows < window)
        return 0;
    const int step = factor > 2 ? 1 : 2;
    return long((cols - window) / step + 1) * long((rows - window) / step + 1);
}

// The scales of a scan from `from` to `to` pixels wide, as detectMultiScale steps
// them (factors of `scale_factor` from 1), on an image of `size`.
static std::vector<double> scan_scales(cv::Size size, int window, double scale_factor, int from, int to)
{
    std::vector<double> scales;
    for (double factor = 1;; factor *= scale_factor) {
        const int seen = int(std::lround(window * factor));
        if (seen > to || scan_windows(size, window, factor) == 0)
            break;
        if (seen >= from)
            scales.push_back(factor);
    }
    return scales;
}

// A piece's work, in windows of the coarse pass: most of those fail the
// cascade's first stages, whereas the look around a hit and the confirming look
// scan where a face may be, and cost about five and seven times as much a
// window (measured on the busy room: 0.25, 1.25 and 1.85 us).
constexpr long LOOK_WINDOW_WORK = 5, CONFIRM_WINDOW_WORK = 7;

static int window_of(cv::CascadeClassifier* classifier)
{
    return std::max(1, classifier->getOriginalWindowSize().width);
}

// One frame's work on a job: what it looks with, the copies of this frame's
// picture made so far, and the windows worked against the budget.
struct frame_work {
    face_cascades* cascades;
    const cv::Mat& upright;
    int min_neighbors;
    const std::vector<face_box>* known;
    std::vector<face_box>* found;
    double smallest, largest;  // face widths sought, in the whole frame's shrunk copy
    long budget, spent;
    size_t stage_made;  // the stage whose turned copy this frame has made (SIZE_MAX: none yet)
    int band_made;      // the coarse band copied from the stage's copy (-1: none)
    bool mirror_made;   // the stage's mirror image made
};

static size_t profile_stage(const search_job& job)
{
    return 1 + job.rolls.size();
}

static bool stage_is_profile(const search_job& job, size_t stage)
{
    return stage >= profile_stage(job);
}

static bool stage_is_mirrored(const search_job& job, size_t stage)
{
    return stage == profile_stage(job) + 1;
}

// Whether a piece of `work` windows fits in what is left of the frame's budget;
// a frame's first piece always does, so a job goes on whatever the budget.
static bool fits(const frame_work& w, long work)
{
    return w.budget <= 0 || w.spent == 0 || w.spent + work <= w.budget;
}

static void count_work(frame_work* w, long work)
{
    w->spent += work;
    w->cascades->search_work += (unsigned long)work;
}

// The shrunk whole frame, made from this frame's picture.
static void make_whole(face_cascades* cascades, const cv::Mat& upright, double scale)
{
    scaled_region& whole = cascades->whole;
    if (scale < 1.0)
        cv::resize(upright, whole.image, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        upright.copyTo(whole.image);
    // The scale the copy really has may differ from the one asked for by the rounding of its size.
    whole.scale = double(whole.image.cols) / upright.cols;
    whole.to_frame = cv::Matx23d(1 / whole.scale, 0, 0, 0, 1 / whole.scale, 0);
    whole.roll = 0;
}

// The copy a stage searches, made from this frame's picture once a frame.
static const scaled_region& stage_region(frame_work* w, const search_job& job)
{
    face_cascades* c = w->cascades;
    const bool turned = job.stage >= 1 && !stage_is_profile(job, job.stage);
    if (w->stage_made != job.stage) {
        if (turned)
            turned_copy(c->whole.image, c->whole.scale, job.rolls[job.stage - 1], &c->turned);
        w->stage_made = job.stage;
        w->band_made = -1;
        w->mirror_made = false;
    }
    return turned ? c->turned : c->whole;
}

static const cv::Mat& stage_image(frame_work* w, const search_job& job)
{
    const scaled_region& region = stage_region(w, job);
    const bool mirrored = stage_is_mirrored(job, job.stage);
    if (mirrored && !w->mirror_made) {
        cv::flip(region.image, w->cascades->mirror_image, 1);
        w->mirror_made = true;
    }
    return mirrored ? w->cascades->mirror_image : region.image;
}

static cv::CascadeClassifier* stage_cascade(face_cascades* cascades, const search_job& job)
{
    return slot_cascade(stage_is_profile(job, job.stage) ? &cascades->profile : &cascades->frontal);
}

// The coarse pass in two bands: the smaller faces on a copy where the smallest
// face is the cascade's window wide, faces from twice the window up on a copy
// half the searched one's size (where the cascade steps two pixels, not one).
struct coarse_band {
    double shrink;
    int from, to;  // face widths in the stage's copy
};

// The bands in the order a stage searches them: the larger faces first, those
// of people near the camera, as most are; the smaller ones' band has the more
// windows and comes after, on later frames when the budget is spent.
constexpr int BAND_ORDER[2] = {1, 0};

static coarse_band band_of(int band, int window, int lo, int hi)
{
    const int larger_from = 2 * window;
    if (band == 0)
        return {std::min(1.0, double(window) / lo), lo, std::min(hi, larger_from - 1)};
    return {0.5, std::max(lo, larger_from), hi};
}

// The band's copy of an image of `size`, and its scales.
static cv::Size band_size(cv::Size size, double shrink)
{
    return cv::Size(int(std::lround(size.width * shrink)), int(std::lround(size.height * shrink)));
}

struct band_scan {
    cv::Size copy;
    double sx, sy;
    std::vector<double> scales;
};

static band_scan scan_of_band(cv::Size image, int window, const coarse_band& band)
{
    band_scan s = {};
    s.copy = band.from > band.to ? cv::Size() : band_size(image, band.shrink);
    if (s.copy.width <= 0 || s.copy.height <= 0)
        return s;
    s.sx = double(image.width) / s.copy.width;
    s.sy = double(image.height) / s.copy.height;
    const int from = std::max(1, int(std::floor(band.from / s.sx))), to = std::max(from, int(std::ceil(band.to / s.sx)));
    s.scales = scan_scales(s.copy, window, COARSE_SCALE_FACTOR, from, to);
    return s;
}

// The band's fired windows, one hit per cluster of them (each counted twice, so
// a lone window is kept too), in the stage copy's pixels.
static void band_hits(const band_scan& scan, search_job* job)
{
    std::vector<cv::Rect> boxes = job->fired;
    const size_t fired = boxes.size();
    for (size_t i = 0; i < fired; i++)
        boxes.push_back(boxes[i]);
    cv::groupRectangles(boxes, 1, COARSE_GROUPING);
    for (const cv::Rect& b : boxes)
        job->hits.push_back(cv::Rect(int(std::lround(b.x * scan.sx)), int(std::lround(b.y * scan.sy)),
                                     int(std::lround(b.width * scan.sx)), int(std::lround(b.height * scan.sy))));
    job->fired.clear();
}

static void face_widths(const frame_work& w, int* lo, int* hi)
{
    *lo = std::max(1, int(std::lround(w.smallest)));
    *hi = std::max(*lo, int(std::lround(w.largest)));
}

// The next piece of the coarse pass, when it fits; false when it does not.
static bool coarse_piece(frame_work* w, search_job* job)
{
    cv::CascadeClassifier* cascade = stage_cascade(w->cascades, *job);
    const int window = window_of(cascade);
    int lo, hi;
    face_widths(*w, &lo, &hi);
    const cv::Size image_size = stage_region(w, *job).image.size();
    const int band = BAND_ORDER[job->band];
    const band_scan scan = scan_of_band(image_size, window, band_of(band, window, lo, hi));
    if (job->level >= int(scan.scales.size())) {
        band_hits(scan, job);
        job->level = 0;
        job->phase = job_phase::dense;
        return true;
    }
    const double factor = scan.scales[size_t(job->level)];
    const long work = scan_windows(scan.copy, window, factor);
    if (!fits(*w, work))
        return false;
    const cv::Mat& image = stage_image(w, *job);
    cv::Mat& copy = band == 0 ? w->cascades->coarse_small : w->cascades->coarse_large;
    if (w->band_made != band) {
        cv::resize(image, copy, scan.copy, 0, 0, cv::INTER_AREA);
        w->band_made = band;
    }
    const int seen = int(std::lround(window * factor));
    std::vector<cv::Rect> boxes;
    cascade->detectMultiScale(copy, boxes, COARSE_SCALE_FACTOR, 0, 0, cv::Size(seen, seen), cv::Size(seen, seen));
    job->fired.insert(job->fired.end(), boxes.begin(), boxes.end());
    count_work(w, work);
    job->level++;
    return true;
}

static bool already_found(const frame_work& w, const face_box& box)
{
    return on_known_face(box, w.known) || on_known_face(box, w.found);
}

// One scale of a scan on `image`, every window that fires kept: a look cut into
// scales gives, grouped at its end, what the look in one call gives.
static void scan_scale(cv::CascadeClassifier* cascade, const cv::Mat& image, double scale_factor, int window,
                       double factor, std::vector<cv::Rect>* fired)
{
    const int seen = int(std::lround(window * factor));
    std::vector<cv::Rect> boxes;
    cascade->detectMultiScale(image, boxes, scale_factor, 0, 0, cv::Size(seen, seen), cv::Size(seen, seen));
    fired->insert(fired->end(), boxes.begin(), boxes.end());
}

// A look's fired windows grouped as detectMultiScale groups them.
static std::vector<cv::Rect> grouped(std::vector<cv::Rect> fired, int min_neighbors)
{
    cv::groupRectangles(fired, min_neighbors, 0.2);
    return fired;
}

// The boxes the look around a hit found, in the stage copy's pixels: each a face
// for the confirming look, or, on the profile stages, a face found.
static void take_look(frame_work* w, search_job* job, const std::vector<cv::Rect>& boxes)
{
    const scaled_region& region = stage_region(w, *job);
    const bool mirrored = stage_is_mirrored(*job, job->stage);
    for (const cv::Rect& b : boxes) {
        bool same = false;
        for (const cv::Rect& k : job->seen)
            same = same || overlapping(k, b);
        if (same)
            continue;
        job->seen.push_back(b);
        const face_box box = found_box(region, mirrored, b);
        if (!stage_is_profile(*job, job->stage)) {
            job->frontal_seen = true;
            job->to_confirm.push_back(box);
        } else if (!already_found(*w, box)) {
            // The profile cascade's faces need no second look: it runs only where no frontal face is seen.
            w->found->push_back(box);
            job->found_any = true;
        }
    }
}

// The look around the next hit: the region around it, and the face widths sought
// there; false when there is none to look at.
static bool hit_look(const frame_work& w, const search_job& job, const cv::Size& image_size, cv::Rect* near,
                     int* from, int* to)
{
    const cv::Rect h = job.hits[job.next];
    int lo, hi;
    face_widths(w, &lo, &hi);
    const int m = int(std::ceil(h.width * HIT_MARGIN));
    *near = cv::Rect(h.x - m, h.y - m, h.width + 2 * m, h.height + 2 * m) & cv::Rect(cv::Point(), image_size);
    *from = std::max(lo, int(std::floor(h.width / HIT_SIZES)));
    *to = std::min(hi, int(std::ceil(h.width * HIT_SIZES)));
    return *from <= *to && near->width >= *from && near->height >= *from;
}

static void next_piece_of(search_job* job)
{
    job->next++;
    job->scale = 0;
    job->fired.clear();
}

// One scale of the usual look around the next hit, when it fits; false when it does not.
static bool dense_piece(frame_work* w, search_job* job)
{
    if (job->next >= job->hits.size()) {
        job->next = 0;
        job->scale = 0;
        job->fired.clear();
        job->phase = job_phase::confirm;
        return true;
    }
    const cv::Rect h = job->hits[job->next];
    cv::CascadeClassifier* cascade = stage_cascade(w->cascades, *job);
    const int window = window_of(cascade);
    cv::Rect near;
    int from, to;
    const bool to_look = hit_look(*w, *job, stage_region(w, *job).image.size(), &near, &from, &to);
    if (job->scale == 0 && (looked_at(h, job->looked) || !to_look)) {
        if (!looked_at(h, job->looked))
            job->looked.push_back(h);
        next_piece_of(job);
        return true;
    }
    const std::vector<double> scales = scan_scales(near.size(), window, SCALE_FACTOR, from, to);
    if (job->scale >= int(scales.size())) {
        std::vector<cv::Rect> boxes = grouped(job->fired, w->min_neighbors);
        for (cv::Rect& b : boxes)
            b += near.tl();
        take_look(w, job, boxes);
        next_piece_of(job);
        return true;
    }
    const double factor = scales[size_t(job->scale)];
    const long work = LOOK_WINDOW_WORK * scan_windows(near.size(), window, factor);
    if (!fits(*w, work))
        return false;
    if (job->scale == 0)
        job->looked.push_back(h);
    scan_scale(cascade, stage_image(w, *job)(near), SCALE_FACTOR, window, factor, &job->fired);
    count_work(w, work);
    job->scale++;
    return true;
}

// One scale of the confirming look at the next box, when it fits; false when it
// does not, or when no box is left.
static bool confirm_piece(frame_work* w, search_job* job)
{
    if (job->next >= job->to_confirm.size())
        return false;
    const face_box box = job->to_confirm[job->next];
    cv::CascadeClassifier* second = slot_cascade(&w->cascades->confirming);
    if (job->scale == 0 && (already_found(*w, box) || second == nullptr)) {
        if (second == nullptr && !already_found(*w, box)) {
            w->found->push_back(box);
            job->found_any = true;
        }
        next_piece_of(job);
        return true;
    }
    scaled_region& near = w->cascades->confirm_near;
    // A face so large reaching past the frame's edge is a head close to the camera:
    // it is confirmed with the edge continued. A smaller one is confirmed on the
    // region cut at the edge, where face-like patterns at the edge of an empty room fail.
    const bool close = box.box.width >= CONFIRM_CLOSE_FACE * std::min(w->upright.cols, w->upright.rows);
    if (!region_scaled(w->cascades, w->upright, box, CONFIRM_MARGIN, box.box.width, CONFIRM_SEEN_WIDTH, close,
                       &near)) {
        w->cascades->confirmations++;
        next_piece_of(job);
        return true;
    }
    const int window = window_of(second);
    const int lo = std::max(1, int(std::lround(CONFIRM_SEEN_WIDTH * CONFIRM_SMALLEST)));
    const int hi = std::max(lo, int(std::lround(CONFIRM_SEEN_WIDTH * CONFIRM_LARGEST)));
    const std::vector<double> scales = scan_scales(near.image.size(), window, SCALE_FACTOR, lo, hi);
    if (job->scale >= int(scales.size())) {
        if (!grouped(job->fired, w->min_neighbors).empty() && !already_found(*w, box)) {
            w->found->push_back(box);
            job->found_any = true;
        }
        next_piece_of(job);
        return true;
    }
    const double factor = scales[size_t(job->scale)];
    const long work = CONFIRM_WINDOW_WORK * scan_windows(near.image.size(), window, factor);
    if (!fits(*w, work))
        return false;
    if (job->scale == 0)
        w->cascades->confirmations++;
    scan_scale(second, near.image, SCALE_FACTOR, window, factor, &job->fired);
    count_work(w, work);
    job->scale++;
    return true;
}

// Whether a stage is to run: upright when asked for (a second cascade, trained
// apart, then confirms each box: clothing and background that fool one cascade
// rarely fool both), a turned copy while no face
// is found, the profile look (each way asked for) while no frontal look saw one.
static bool stage_runs(face_cascades* cascades, const search_job& job, size_t stage)
{
    if (stage == 0)
        return (job.parts & SEARCH_UPRIGHT) != 0;
    if (!stage_is_profile(job, stage))
        return !job.found_any;
    const unsigned part = stage_is_mirrored(job, stage) ? SEARCH_PROFILE_MIRRORED : SEARCH_PROFILE;
    return (job.parts & part) && !job.found_any && !job.frontal_seen && slot_cascade(&cascades->profile) != nullptr;
}

// The stages and bands in the order a job takes them: the larger faces' band of
// the frontal stages (upright, then each turned copy) first, then their smaller
// faces' band, so that a face near the camera, rolled or not, is found in the
// first frames; then each profile look, both bands.
static size_t part_count(const search_job& job)
{
    return 2 * (profile_stage(job) + 2);
}

static void part_at(const search_job& job, size_t index, size_t* stage, int* band)
{
    const size_t frontal = profile_stage(job);
    if (index < 2 * frontal) {
        *band = int(index / frontal);
        *stage = index % frontal;
        return;
    }
    *stage = frontal + (index - 2 * frontal) / 2;
    *band = int((index - 2 * frontal) % 2);
}

// Moves the job on to its next stage and band that run, counting the copies and
// profile looks it begins; done after the last.
static void next_part(face_cascades* cascades, search_job* job, bool first)
{
    size_t index = first ? 0 : job->part + 1, stage = 0;
    int band = 0;
    for (; index < part_count(*job); index++) {
        part_at(*job, index, &stage, &band);
        if (stage_runs(cascades, *job, stage))
            break;
    }
    job->part = index;
    job->stage = stage;
    job->band = band;
    job->phase = job_phase::coarse;
    job->level = job->scale = 0;
    job->next = 0;
    job->fired.clear();
    job->hits.clear();
    job->looked.clear();
    job->seen.clear();
    job->to_confirm.clear();
    job->done = index >= part_count(*job);
    if (job->done || band != 0)
        return;
    if (stage_is_profile(*job, stage))
        cascades->profile_looks++;
    else if (stage >= 1)
        cascades->turned_copies++;
}

void search_job_start(search_job* job, unsigned parts, const std::vector<double>& rolls,
                      const std::vector<cv::Rect2d>& near_lost)
{
    *job = search_job();
    job->parts = parts;
    job->rolls = rolls;
    job->near_lost = near_lost;
    job->done = false;
}

// The look around the faces just lost, as hits of the upright look's copy.
static void begin_near_part(face_cascades* cascades, search_job* job)
{
    const double scale = cascades->whole.scale;
    job->near_part = true;
    job->stage = 0;
    job->phase = job_phase::dense;
    for (const cv::Rect2d& b : job->near_lost)
        job->hits.push_back(cv::Rect(int(std::lround(b.x * scale)), int(std::lround(b.y * scale)),
                                     int(std::lround(b.width * scale)), int(std::lround(b.height * scale))));
}

long cascades_search_some(face_cascades* cascades, const cv::Mat& upright, int min_width, int max_width,
                          int min_neighbors, const std::vector<face_box>* known, long budget, search_job* job,
                          std::vector<face_box>* found)
{
    cv::CascadeClassifier* finder = slot_cascade(&cascades->frontal);
    if (upright.empty() || min_width <= 0 || finder == nullptr) {
        job->done = true;
        return 0;
    }
    if (job->done)
        return 0;
    make_whole(cascades, upright, std::min(1.0, SEARCH_SMALLEST / min_width));
    frame_work w = {cascades, upright, min_neighbors, known, found, min_width * cascades->whole.scale,
                    max_width * cascades->whole.scale, budget, 0, SIZE_MAX, -1, false};
    if (!job->done && !job->started) {
        job->started = true;
        if (job->near_lost.empty())
            next_part(cascades, job, true);
        else
            begin_near_part(cascades, job);
    }
    while (!job->done) {
        bool moved = false;
        switch (job->phase) {
        case job_phase::coarse:
            moved = coarse_piece(&w, job);
            break;
        case job_phase::dense:
            moved = dense_piece(&w, job);
            break;
        case job_phase::confirm:
            moved = confirm_piece(&w, job);
            if (!moved && job->next >= job->to_confirm.size()) {
                next_part(cascades, job, job->near_part);
                job->near_part = false;
                moved = true;
            }
            break;
        }
        if (!moved)
            break;
    }
    return w.spent;
}

void cascades_full_search(face_cascades* cascades, const cv::Mat& upright, int min_width, int max_width,
                          int min_neighbors, const std::vector<face_box>* known, unsigned parts,
                          const std::vector<double>& rolls, std::vector<face_box>* found)
{
    search_job job;
    search_job_start(&job, parts, rolls);
    cascades_search_some(cascades, upright, min_width, max_width, min_neighbors, known, 0, &job, found);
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

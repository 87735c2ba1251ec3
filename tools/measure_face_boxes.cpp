// Compares face cascades and their parameters on labelled photographs: how often a
// 320x240 frame with one face 60 to 160 px wide gives exactly that face, how long a
// frame takes on one thread, where the box centre sits, and what mouth feature the
// box yields for the smiling and the neutral photograph of each person.
//
//   measure-face-boxes FACES_DIR ASTRONAUT_PNG [MONTAGE_PREFIX [CONFIG_NAME_PART]]
//
// FACES_DIR holds subjectNN.CONDITION.png (grey, 320x243). With MONTAGE_PREFIX, one
// PNG per configuration shows the box and the two mouth bands on every person's
// normal and happy photograph.
#include "face/face_detector.h"
#include "analysis/mouth_feature.h"
#include "capture/frame_conversion.h"
#include "face/detector_controls.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

// Runs each detector configuration over the same synthetic frames and prints accuracy, speed and
// mouth feature separation for it. Photographs are first brought to one frame size, then several
// cascades together give each a reference face, and from that face scaled and shifted frames with
// a known centre and width are made. Every configuration is judged against those known positions,
// and the boxes it gets right are passed on to the mouth feature. The photographs and their
// reference boxes are parallel lists, so a photograph without a face must keep its place. Pictures
// are held top row first and flipped just before calls that take bottom-up frames.
enum { FRAME_WIDTH = 320, FRAME_HEIGHT = 240 };

// Sizes are given for the full frame and detect converts them, so rows with different shrink
// values look for the same faces. The rows for fdlib leave the numbers at 0 because detect never
// reads them there.
struct config {
    const char* name;
    const char* file;  // relative to the haar or lbp directory
    bool lbp;
    double scale_factor;
    int min_neighbors;
    int min_size;  // in full-frame pixels
    int max_size;
    // A value below 1 enlarges: 0.8 turns 320x240 into 400x300, while 1.6 gives 200x150.
    double shrink;  // 1: full frame, 2: half-size frame
};

// A file of "fdlib" runs the system's own detector with its built-in cascade.
static const config configs[] = {
    {"fdlib (built-in)", "fdlib", false, 0, 0, 0, 0, 1},
    {"haar_default 1.1/3/48/200", "haarcascade_frontalface_default.xml", false, 1.1, 3, 48, 200, 1},
    {"haar_default 1.2/3/48/200", "haarcascade_frontalface_default.xml", false, 1.2, 3, 48, 200, 1},
    {"haar_default 1.2/3/48/200 half", "haarcascade_frontalface_default.xml", false, 1.2, 3, 48, 200, 2},
    {"haar_alt 1.1/3/48/200", "haarcascade_frontalface_alt.xml", false, 1.1, 3, 48, 200, 1},
    {"haar_alt 1.2/3/48/200", "haarcascade_frontalface_alt.xml", false, 1.2, 3, 48, 200, 1},
    {"haar_alt 1.2/3/48/200 half", "haarcascade_frontalface_alt.xml", false, 1.2, 3, 48, 200, 2},
    {"haar_alt2 1.1/3/48/200", "haarcascade_frontalface_alt2.xml", false, 1.1, 3, 48, 200, 1},
    {"haar_alt2 1.2/3/48/200", "haarcascade_frontalface_alt2.xml", false, 1.2, 3, 48, 200, 1},
    {"haar_alt2 1.15/3/48/200 half", "haarcascade_frontalface_alt2.xml", false, 1.15, 3, 48, 200, 2},
    {"haar_alt2 1.2/3/48/200 half", "haarcascade_frontalface_alt2.xml", false, 1.2, 3, 48, 200, 2},
    {"haar_alt2 1.2/3/48/200 0.75", "haarcascade_frontalface_alt2.xml", false, 1.2, 3, 48, 200, 4 / 3.0},
    {"haar_alt2 1.25/3/48/200 full", "haarcascade_frontalface_alt2.xml", false, 1.25, 3, 48, 200, 1},
    {"haar_alt 1.25/3/48/200 full", "haarcascade_frontalface_alt.xml", false, 1.25, 3, 48, 200, 1},
    {"haar_alt 1.2/3/48/200 0.75", "haarcascade_frontalface_alt.xml", false, 1.2, 3, 48, 200, 4 / 3.0},
    {"haar_alt2 1.2/3/48/200 x1.6", "haarcascade_frontalface_alt2.xml", false, 1.2, 3, 48, 200, 1.6},
    {"haar_alt2 1.2/3/48/200 x1.7", "haarcascade_frontalface_alt2.xml", false, 1.2, 3, 48, 200, 1.7},
    {"haar_alt2 1.2/3/48/200 x1.8", "haarcascade_frontalface_alt2.xml", false, 1.2, 3, 48, 200, 1.8},
    {"haar_alt2 1.2/2/48/200 x1.8", "haarcascade_frontalface_alt2.xml", false, 1.2, 2, 48, 200, 1.8},
    {"haar_alt2 1.2/2/48/200 x1.6", "haarcascade_frontalface_alt2.xml", false, 1.2, 2, 48, 200, 1.6},
    {"haar_alt2 1.15/3/48/200 x1.6", "haarcascade_frontalface_alt2.xml", false, 1.15, 3, 48, 200, 1.6},
    {"haar_alt2 1.1/3/48/200 x1.6", "haarcascade_frontalface_alt2.xml", false, 1.1, 3, 48, 200, 1.6},
    {"haar_alt2 1.15/2/48/200 half", "haarcascade_frontalface_alt2.xml", false, 1.15, 2, 48, 200, 2},
    {"haar_alt2 1.1/2/48/200 half", "haarcascade_frontalface_alt2.xml", false, 1.1, 2, 48, 200, 2},
    {"haar_alt2 1.2/2/40/200 half", "haarcascade_frontalface_alt2.xml", false, 1.2, 2, 40, 200, 2},
    {"haar_alt 1.2/2/48/200 x1.6", "haarcascade_frontalface_alt.xml", false, 1.2, 2, 48, 200, 1.6},
    {"haar_alt2 1.2/2/48/200 half", "haarcascade_frontalface_alt2.xml", false, 1.2, 2, 48, 200, 2},
    {"lbp 1.1/3/48/200", "lbpcascade_frontalface.xml", true, 1.1, 3, 48, 200, 1},
    {"lbp 1.2/3/48/200", "lbpcascade_frontalface.xml", true, 1.2, 3, 48, 200, 1},
    {"lbp 1.1/2/48/200", "lbpcascade_frontalface.xml", true, 1.1, 2, 48, 200, 1},
    {"lbp_improved 1.1/3/0/200", "lbpcascade_frontalface_improved.xml", true, 1.1, 3, 0, 200, 1},
    {"lbp_improved 1.2/3/0/200", "lbpcascade_frontalface_improved.xml", true, 1.2, 3, 0, 200, 1},
    {"lbp_improved 1.3/3/0/200", "lbpcascade_frontalface_improved.xml", true, 1.3, 3, 0, 200, 1},
    {"lbp_improved 1.2/2/0/200", "lbpcascade_frontalface_improved.xml", true, 1.2, 2, 0, 200, 1},
    {"lbp_improved 1.1/3/0/200 x0.8", "lbpcascade_frontalface_improved.xml", true, 1.1, 3, 0, 200, 0.8},
    {"lbp_improved 1.15/3/0/200 x0.8", "lbpcascade_frontalface_improved.xml", true, 1.15, 3, 0, 200, 0.8},
    {"lbp_improved 1.2/3/0/200 x0.75", "lbpcascade_frontalface_improved.xml", true, 1.2, 3, 0, 200, 0.75},
    {"lbp_improved 1.15/2/0/200 x0.8", "lbpcascade_frontalface_improved.xml", true, 1.15, 2, 0, 200, 0.8},
    {"lbp_improved 1.1/3/0/200 x0.7", "lbpcascade_frontalface_improved.xml", true, 1.1, 3, 0, 200, 0.7},
};

// The name also decides where results go: collect_feature reads person and condition from fixed
// positions in it.
struct photo {
    std::string name;  // subjectNN.condition or astronaut
    cv::Mat upright;   // 320x240 grey, top row first
};

struct frame {
    // An index into the list of photographs, so that list must not be reordered once frames exist.
    int photo_index;
    cv::Mat upright;
    cv::Point2f face_centre;  // where the reference face lands in this frame
    float face_width;
};

// The person number in each name must stay between 01 and 05, because measure keeps its features
// in arrays of five indexed by that number.
static const char* subjects[] = {"subject01", "subject02", "subject03", "subject04", "subject05"};
// Each is tried for each person and missing files are skipped. Those that collect_feature does not
// name, such as glasses or wink, still count for detection but not for the mouth feature.
static const char* conditions[] = {"happy",   "normal",     "noglasses", "sad",       "sleepy",
                                   "glasses", "centerlight", "leftlight", "rightlight", "surprised",
                                   "wink"};

// Crops or pads a grey picture to 320x240, keeping its top rows.
static cv::Mat fit_frame(const cv::Mat& grey)
{
    cv::Mat out(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC1, cv::Scalar(0));
    // A 320x243 photograph gives 240 rows here, so its last three rows are dropped.
    int rows = std::min(grey.rows, int(FRAME_HEIGHT));
    int cols = std::min(grey.cols, int(FRAME_WIDTH));
    grey(cv::Rect(0, 0, cols, rows)).copyTo(out(cv::Rect(0, 0, cols, rows)));
    // A picture that is too small is written again with its last row and column repeated, which
    // replaces the black filling by a continuation of the picture.
    if (rows < FRAME_HEIGHT || cols < FRAME_WIDTH)
        cv::copyMakeBorder(grey(cv::Rect(0, 0, cols, rows)), out, 0, FRAME_HEIGHT - rows, 0,
                           FRAME_WIDTH - cols, cv::BORDER_REPLICATE);
    return out;
}

// The system's own luminance, pixel by pixel.
static cv::Mat system_grey(const cv::Mat& bgr)
{
    cv::Mat grey(bgr.rows, bgr.cols, CV_8UC1);
    for (int r = 0; r < bgr.rows; r++)
        for (int c = 0; c < bgr.cols; c++) {
            // OpenCV stores blue, green, red, so the red value is p[2] and is passed first.
            cv::Vec3b p = bgr.at<cv::Vec3b>(r, c);
            grey.at<uint8_t>(r, c) = grey_level(p[2], p[1], p[0]);
        }
    return grey;
}

// Succeeds only if the portrait can be read and at least one photograph of a subject was found.
// The portrait is added last, so a list of one means that no subject was there.
static bool load_photos(const char* faces_dir, const char* astronaut, std::vector<photo>* photos)
{
    for (const char* s : subjects)
        for (const char* c : conditions) {
            std::string name = std::string(s) + "." + c;
            cv::Mat grey = cv::imread(std::string(faces_dir) + "/" + name + ".png", cv::IMREAD_GRAYSCALE);
            if (grey.empty())
                continue;
            photos->push_back({name, fit_frame(grey)});
        }
    cv::Mat bgr = cv::imread(astronaut, cv::IMREAD_COLOR);
    if (bgr.empty()) {
        std::fprintf(stderr, "cannot read \"%s\"\n", astronaut);
        return false;
    }
    photos->push_back({"astronaut", fit_frame(system_grey(bgr))});
    return photos->size() > 1;
}

// The system's detector on the bottom-up frame, its faces turned back into boxes.
static std::vector<cv::Rect> detect_with_fdlib(const cv::Mat& upright)
{
    // The buffer is kept between calls to save an allocation per frame, which also means that this
    // function must not run on two threads at once.
    static cv::Mat bottom_up;
    cv::flip(upright, bottom_up, 0);
    fdlib_detectfaces(bottom_up.data, bottom_up.cols, bottom_up.rows, 1);
    std::vector<cv::Rect> boxes;
    for (int i = 0; i < fdlib_getndetections(); i++) {
        int x = 0, y = 0, size = 0;
        fdlib_getdetection(i, &x, &y, &size);
        // Row y counted from the bottom is row rows - 1 - y from the top: with 240 rows, y = 100
        // becomes 139. The reported size is half a side, hence the doubled width and height.
        int centre_row = upright.rows - 1 - y;
        boxes.push_back(cv::Rect(x - size, centre_row - size, 2 * size, 2 * size));
    }
    return boxes;
}

// Returns boxes in the coordinates of upright whatever the shrink, so callers can compare
// configurations directly.
static std::vector<cv::Rect> detect(cv::CascadeClassifier& cascade, const config& cf, const cv::Mat& upright)
{
    if (std::string(cf.file) == "fdlib")
        return detect_with_fdlib(upright);
    std::vector<cv::Rect> boxes;
    // With a shrink of 2, the limits 48 and 200 become 24 and 100 in the small picture. A minimum
    // of 0 stays 0 and so sets no limit of its own.
    cv::Size min_size(int(cf.min_size / cf.shrink), int(cf.min_size / cf.shrink));
    cv::Size max_size(int(cf.max_size / cf.shrink), int(cf.max_size / cf.shrink));
    if (cf.shrink == 1) {
        cascade.detectMultiScale(upright, boxes, cf.scale_factor, cf.min_neighbors, 0, min_size, max_size);
        return boxes;
    }
    // Static like the buffer of the other detector, with the same restriction to one thread.
    static cv::Mat small;
    cv::resize(upright, small, cv::Size(int(upright.cols / cf.shrink), int(upright.rows / cf.shrink)), 0, 0,
               cv::INTER_AREA);
    cascade.detectMultiScale(small, boxes, cf.scale_factor, cf.min_neighbors, 0, min_size, max_size);
    // Scales back to the full frame, cutting off fractions: at a shrink of 1.6, a width of 33
    // gives 52.8 and becomes 52.
    for (cv::Rect& b : boxes)
        b = cv::Rect(int(b.x * cf.shrink), int(b.y * cf.shrink), int(b.width * cf.shrink), int(b.height * cf.shrink));
    return boxes;
}

// The reference face of each photograph: the median box of a generous detection
// with every cascade, so no one cascade defines the truth.
static bool reference_faces(const std::vector<photo>& photos, const std::string& haar_dir,
                            const std::string& lbp_dir, std::vector<cv::Rect2f>* refs)
{
    // The order matters: the loop below takes the first three from the Haar directory and the
    // fourth from the LBP directory.
    const char* files[] = {"haarcascade_frontalface_default.xml", "haarcascade_frontalface_alt.xml",
                           "haarcascade_frontalface_alt2.xml", "lbpcascade_frontalface.xml"};
    std::vector<cv::CascadeClassifier> cascades(4);
    for (int i = 0; i < 4; i++) {
        std::string dir = i < 3 ? haar_dir : lbp_dir;
        if (!cascades[i].load(dir + "/" + files[i])) {
            std::fprintf(stderr, "cannot load \"%s\"\n", files[i]);
            return false;
        }
    }
    for (const photo& p : photos) {
        std::vector<float> cx, cy, w;
        for (cv::CascadeClassifier& c : cascades) {
            std::vector<cv::Rect> boxes;
            // The small scale step of 1.05 searches more sizes than any configuration does, and no
            // upper size is set.
            c.detectMultiScale(p.upright, boxes, 1.05, 3, 0, cv::Size(40, 40));
            if (boxes.empty())
                continue;
            // Each cascade has one vote, its largest box, so one with many false boxes does not
            // outweigh the others.
            cv::Rect b = *std::max_element(boxes.begin(), boxes.end(),
                                           [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
            cx.push_back(b.x + b.width / 2.0f);
            cy.push_back(b.y + b.height / 2.0f);
            w.push_back(float(b.width));
        }
        if (cx.empty()) {
            // The empty box keeps refs in step with photos; make_frames recognises it by its zero
            // width and skips the photograph.
            refs->push_back(cv::Rect2f());
            std::printf("no reference face in %s\n", p.name.c_str());
            continue;
        }
        // Works on a copy, because sorting the original would lose the match between the lists.
        // With an even count it takes the upper of the two middle values: 50 and 60 give 60.
        auto median = [](std::vector<float> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        float mw = median(w);
        // Centre and width are chosen independently, so the square need not equal the box of any
        // one cascade.
        refs->push_back(cv::Rect2f(median(cx) - mw / 2, median(cy) - mw / 2, mw, mw));
    }
    return true;
}

// Scaled and shifted copies of every photograph, so faces span 60 to 160 px.
static std::vector<frame> make_frames(const std::vector<photo>& photos, const std::vector<cv::Rect2f>& refs)
{
    // The even step of 25 is part of the contract with measure, which computes its table index
    // from it; a change here needs one there.
    const float widths[] = {60, 85, 110, 135, 160};
    const cv::Point2f shifts[] = {{0, 0}, {-30, 10}, {30, -10}};
    std::vector<frame> frames;
    for (size_t i = 0; i < photos.size(); i++) {
        if (refs[i].width <= 0)
            continue;
        cv::Point2f centre(refs[i].x + refs[i].width / 2, refs[i].y + refs[i].height / 2);
        for (float width : widths)
            for (cv::Point2f shift : shifts) {
                // A reference face 80 px wide that should become 160 px wide gives a factor of 2.
                float f = width / refs[i].width;
                // The face centre goes to the frame centre plus the shift, clamped
                // so the face stays inside the frame.
                cv::Point2f target(FRAME_WIDTH / 2.0f + shift.x, FRAME_HEIGHT / 2.0f + shift.y);
                // Slightly more than half the face, so a tenth of its width remains as margin. A
                // width of 160 gives 96, which allows centre rows 96 to 144; the shifted rows 110
                // and 130 both fit.
                float half = width * 0.6f;
                target.x = std::min(std::max(target.x, half), FRAME_WIDTH - half);
                target.y = std::min(std::max(target.y, half), FRAME_HEIGHT - half);
                // The offset is chosen so that the reference centre lands on target: f * centre.x
                // + target.x - f * centre.x leaves target.x.
                cv::Mat m = (cv::Mat_<double>(2, 3) << f, 0, target.x - f * centre.x, 0, f, target.y - f * centre.y);
                frame fr;
                fr.photo_index = int(i);
                cv::warpAffine(photos[i].upright, fr.upright, m, cv::Size(FRAME_WIDTH, FRAME_HEIGHT),
                               cv::INTER_AREA, cv::BORDER_REPLICATE);
                // Stored after the clamping, so it is the position the face really has in the
                // frame.
                fr.face_centre = target;
                fr.face_width = width;
                frames.push_back(fr);
            }
    }
    return frames;
}

// Tolerances grow with the face. For a width of 100 the centre may be off by less than 25 px on
// each axis, and the box must be between 45 and 150 px wide.
static bool is_the_face(const cv::Rect& b, cv::Point2f centre, float width)
{
    float cx = b.x + b.width / 2.0f, cy = b.y + b.height / 2.0f;
    return std::fabs(cx - centre.x) < 0.25f * width && std::fabs(cy - centre.y) < 0.25f * width &&
           b.width > width * 0.45f && b.width < width * 1.5f;
}

// The feature the system would measure for this box, on the bottom-up frame.
static bool feature_of_box(const cv::Mat& upright, const cv::Rect& b, int* feature)
{
    cv::Mat bottom_up;
    cv::flip(upright, bottom_up, 0);
    int x = b.x + b.width / 2;
    // Converts the centre row to bottom-up counting: a box at y = 60 with height 100 has its
    // centre at 110, which becomes 239 - 110 = 129.
    int y = FRAME_HEIGHT - 1 - (b.y + b.height / 2);
    int s = b.width / 2;
    // Passes the fixed frame size, so upright must be 320x240, as fit_frame and make_frames
    // produce it.
    return measure_mouth_feature(bottom_up.data, FRAME_WIDTH, FRAME_HEIGHT, x, y, s, feature);
}

// Uses the sample deviation with n - 1, so it needs two values. On false the outputs are not
// written and must not be read.
static bool mean_sd(const std::vector<double>& v, double* mean, double* sd)
{
    if (v.size() < 2)
        return false;
    double sum = 0, sq = 0;
    for (double x : v)
        sum += x;
    *mean = sum / v.size();
    for (double x : v)
        sq += (x - *mean) * (x - *mean);
    *sd = std::sqrt(sq / (v.size() - 1));
    return true;
}

// Files the feature of a frame under its person, as smiling or neutral.
static void collect_feature(const std::string& name, const cv::Mat& upright, const cv::Rect& b,
                            std::vector<double>* happy, std::vector<double>* neutral)
{
    // The prefix, two digits and the dot make ten characters, so shorter names are refused before
    // their characters are read. The portrait is filtered out here too.
    if (name.size() < 10 || name.compare(0, 7, "subject") != 0)
        return;
    // For "subject03.happy" the digits 0 and 3 give 3 - 1 = 2. The range test below protects the
    // arrays of five that happy and neutral point to.
    int person = (name[7] - '0') * 10 + (name[8] - '0') - 1;
    if (person < 0 || person >= 5)
        return;
    std::string condition = name.substr(10);
    int feature;
    if (!feature_of_box(upright, b, &feature))
        return;
    if (condition == "happy")
        happy[person].push_back(feature);
    else if (condition == "normal" || condition == "noglasses" || condition == "sad" || condition == "sleepy")
        neutral[person].push_back(feature);
}

// The result points into the caller's vector and is valid only while that vector lives unchanged;
// null means that there was no box.
static const cv::Rect* largest(const std::vector<cv::Rect>& boxes)
{
    if (boxes.empty())
        return nullptr;
    return &*std::max_element(boxes.begin(), boxes.end(),
                              [](const cv::Rect& a, const cv::Rect& b) { return a.width < b.width; });
}

// Box, near band (green) and far band (blue) drawn on the upright picture.
static cv::Mat draw_bands(const cv::Mat& upright, const cv::Rect* b)
{
    cv::Mat colour;
    cv::cvtColor(upright, colour, cv::COLOR_GRAY2BGR);
    // The plain picture is still returned, so a missed face shows up in the montage instead of
    // reducing the number of tiles.
    if (b == nullptr)
        return colour;
    // Integer division as in the box conversion: a width of 90 gives s = 45 and bands 30 rows
    // high.
    int s = b->width / 2, h = (2 * s) / 3;
    int cx = b->x + b->width / 2, cy = b->y + b->height / 2;
    cv::rectangle(colour, *b, cv::Scalar(0, 0, 255));
    // Bottom-up rows y-h..y-1 are the upright rows cy+1..cy+h.
    cv::rectangle(colour, cv::Rect(cx - s, cy + 1, 2 * s, h), cv::Scalar(0, 255, 0));
    // The far band starts right below the near one. With cy = 110 and h = 30, the near band covers
    // rows 111 to 140 and the far band 141 to 170.
    cv::rectangle(colour, cv::Rect(cx - s, cy + 1 + h, 2 * s, h), cv::Scalar(255, 0, 0));
    return colour;
}

static void measure(const config& cf, const std::string& dir, const std::vector<photo>& photos,
                    const std::vector<frame>& frames, const char* montage_prefix)
{
    cv::CascadeClassifier cascade;
    // The built-in detector has no file to load here, so its cascade object stays empty and detect
    // never touches it.
    if (std::string(cf.file) != "fdlib" && !cascade.load(dir + "/" + cf.file)) {
        std::printf("%-32s cannot load\n", cf.name);
        return;
    }
    // Frames with a single box, those whose single box is the face, and the latter again per face
    // width next to the number of frames of that width.
    int exactly_one = 0, right_one = 0, by_width[5] = {0}, per_width[5] = {0};
    double width_sum = 0;  // box width over the reference width
    // Features of the frames made from each person's happy and neutral photographs.
    std::vector<double> happy[5], neutral[5];
    double seconds = 0;
    double offset_sum = 0;  // box centre below the reference centre, in box widths
    for (const frame& fr : frames) {
        // The clock covers detect alone, including its resizing or flipping, since a configuration
        // pays for that in every frame.
        auto start = std::chrono::steady_clock::now();
        std::vector<cv::Rect> boxes = detect(cascade, cf, fr.upright);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Maps widths 60, 85, 110, 135 and 160 to 0 to 4: 110 gives 50 / 25 + 0.5 = 2.5, cut to 2.
        // The half guards against a quotient just below a whole number.
        int wi = int((fr.face_width - 60) / 25 + 0.5f);
        per_width[wi]++;
        if (boxes.size() != 1 || !is_the_face(boxes[0], fr.face_centre, fr.face_width))
            if (std::getenv("SMILE_LIST_MISSES") != nullptr)
                std::printf("    miss %s width %.0f: %zu boxes\n", photos[fr.photo_index].name.c_str(), fr.face_width,
                            boxes.size());
        // No box and several boxes are both failures, even if one of several is the face.
        if (boxes.size() != 1)
            continue;
        exactly_one++;
        if (is_the_face(boxes[0], fr.face_centre, fr.face_width)) {
            right_one++;
            by_width[wi]++;
            // Rows grow downwards, so a positive value means that the box sits too low. Dividing
            // by the face width lets small and large faces be averaged together.
            offset_sum += (boxes[0].y + boxes[0].height / 2.0 - fr.face_centre.y) / fr.face_width;
            width_sum += boxes[0].width / fr.face_width;
            collect_feature(photos[fr.photo_index].name, fr.upright, boxes[0], happy, neutral);
        }
    }
    std::printf("%-32s one %5.1f%%  right %5.1f%%  [60:%d/%d 85:%d/%d 110:%d/%d 135:%d/%d 160:%d/%d]"
                "  %6.2f ms/frame  centre %+.3f w  width %.2f\n",
                cf.name, 100.0 * exactly_one / frames.size(), 100.0 * right_one / frames.size(), by_width[0],
                per_width[0], by_width[1], per_width[1], by_width[2], per_width[2], by_width[3], per_width[3],
                by_width[4], per_width[4], 1000 * seconds / frames.size(), right_one ? offset_sum / right_one : 0,
                right_one ? width_sum / right_one : 0);
    std::printf("    over variants, happy-neutral (pooled sd):");
    for (int i = 0; i < 5; i++) {
        double hm, hs, nm, ns;
        // If the first call fails, the second is skipped; either way the values are left unread.
        if (!mean_sd(happy[i], &hm, &hs) || !mean_sd(neutral[i], &nm, &ns)) {
            std::printf("  %02d   --", i + 1);
            continue;
        }
        // Both variances weigh the same regardless of how many frames each has: deviations of 3
        // and 4 give the root of 12.5, about 3.5.
        std::printf("  %02d %+5.1f (%4.1f)", i + 1, hm - nm, std::sqrt((hs * hs + ns * ns) / 2));
    }
    std::printf("\n");

    // Smile minus neutral per person, on the photographs themselves.
    std::vector<cv::Mat> tiles;
    std::printf("    happy-normal:");
    for (const char* s : subjects) {
        int feature[2] = {0, 0};
        bool ok[2] = {false, false};
        const char* which[2] = {"happy", "normal"};
        for (int k = 0; k < 2; k++) {
            std::string name = std::string(s) + "." + which[k];
            for (const photo& p : photos)
                if (p.name == name) {
                    std::vector<cv::Rect> boxes = detect(cascade, cf, p.upright);
                    // Unlike the frames above, several boxes are accepted here and the largest is
                    // used, so a person can have a value although the frames made from the
                    // photograph failed.
                    const cv::Rect* b = largest(boxes);
                    ok[k] = b != nullptr && feature_of_box(p.upright, *b, &feature[k]);
                    tiles.push_back(draw_bands(p.upright, b));
                }
        }
        // The difference needs both photographs; s + 7 skips the word "subject" and prints just
        // the number.
        if (ok[0] && ok[1])
            std::printf("  %s %+4d (%d/%d)", s + 7, feature[0] - feature[1], feature[0], feature[1]);
        else
            std::printf("  %s   --", s + 7);
    }
    std::printf("\n");
    // Ten tiles are five people with two photographs each. If one is missing the rows could not be
    // filled evenly, so no montage is written.
    if (montage_prefix != nullptr && tiles.size() == 10) {
        cv::Mat top, bottom, all;
        cv::hconcat(std::vector<cv::Mat>(tiles.begin(), tiles.begin() + 5), top);
        cv::hconcat(std::vector<cv::Mat>(tiles.begin() + 5, tiles.end()), bottom);
        cv::vconcat(top, bottom, all);
        std::string name = std::string(montage_prefix) + cf.name + ".png";
        // Replacement starts after the prefix so that slashes of its path survive. "lbp
        // 1.1/3/48/200" becomes "lbp_1.1-3-48-200.png".
        std::replace(name.begin() + std::string(montage_prefix).size(), name.end(), ' ', '_');
        std::replace(name.begin() + std::string(montage_prefix).size(), name.end(), '/', '-');
        cv::imwrite(name, all);
    }
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FACES_DIR ASTRONAUT_PNG [MONTAGE_PREFIX [CONFIG_NAME_PART]]\n", argv[0]);
        return 2;
    }
    // Keeps OpenCV from spreading work over cores, so that the times per frame are those of one
    // thread.
    cv::setNumThreads(1);
    // MEASURE_FINDER names another finding cascade for the built-in detector's runs.
    if (const char* finder = std::getenv("MEASURE_FINDER"))
        fdlib_use_cascade(finder);
    std::vector<photo> photos;
    if (!load_photos(argv[1], argv[2], &photos))
        return 1;
    std::vector<cv::Rect2f> refs;
    if (!reference_faces(photos, fdlib_haar_cascade_dir, fdlib_lbp_cascade_dir, &refs))
        return 1;
    std::vector<frame> frames = make_frames(photos, refs);
    std::printf("%zu photographs, %zu frames\n", photos.size(), frames.size());
    // The optional name part is a plain substring: "half" selects each configuration with that
    // word in its name. The references are computed before this and do not depend on the
    // selection.
    for (const config& cf : configs)
        if (argc <= 4 || std::string(cf.name).find(argv[4]) != std::string::npos)
            measure(cf, cf.lbp ? fdlib_lbp_cascade_dir : fdlib_haar_cascade_dir, photos, frames, argc > 3 ? argv[3] : nullptr);
    return 0;
}

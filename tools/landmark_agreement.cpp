// landmark-agreement: how far the detector's own evaluation of dlib's 68-point
// model lies from dlib's, on labelled photographs.
//
//   landmark-agreement --faces-dev DIR [--faces-dev DIR]...
//
// Each photograph of a set (every subjectN.CONDITION.png) is boxed by dlib's HOG face
// detector, the box made square as the detector's predictor takes it, and its 68
// points predicted three ways from that box: by the detector (leaves packed as
// 16-bit steps), by dlib's code with the file's float leaves, and by dlib's code
// with the leaves packed as the detector packs them. dlib's own call rounds
// its points to whole pixels; the references here keep the fraction, and the
// rounded call is reported beside them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dlib/opencv/cv_image.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "face/face_landmarks.h"
#include "protocol/dlib_faces.h"
#include "protocol/dlib_shape_reference.h"
#include "platform/files/standard_streams.h"

// Differences over the faces: per point (Euclidean, pixels) and per placed box.
struct agreement {
    // Worsts start at 0, which is below no distance, so the first face replaces them without a
    // special case. The sums become means only when printed: point_sum is divided by points, the
    // box sums by faces.
    double point_sum = 0, point_worst = 0;
    long points = 0, faces = 0, faces_beyond_a_pixel = 0;
    double centre_sum = 0, centre_worst = 0, width_sum = 0, width_worst = 0;
};

// Takes one face. The loop runs over theirs, so ours must hold at least as many points, in the
// same order. This is also where the face is counted; add_boxes relies on that count for its
// means, so the two are called in pairs.
static void add_points(const cv::Point2d* ours, const std::vector<cv::Point2d>& theirs, agreement* a)
{
    double face_worst = 0;
    for (size_t i = 0; i < theirs.size(); i++) {
        const double d = cv::norm(ours[i] - theirs[i]);
        a->point_sum += d;
        face_worst = std::max(face_worst, d);
    }
    a->point_worst = std::max(a->point_worst, face_worst);
    a->points += long(theirs.size());
    a->faces++;
    // The comparison adds 0 or 1 and is strict: a worst point exactly 1 px off does not count the
    // face, while one off by 0.6 and 0.9 px in x and y, about 1.08 px, does.
    a->faces_beyond_a_pixel += face_worst > 1.0;
}

// Adds no face of its own, since add_points has counted it.
static void add_boxes(const cv::Rect2d& ours, const cv::Rect2d& theirs, agreement* a)
{
    // Centres and widths are compared apart, so a shift and a change of size show separately: x
    // 10, width 100 against x 0, width 120 share the centre 60 across but differ by 20 in width.
    const cv::Point2d centre_ours(ours.x + ours.width / 2, ours.y + ours.height / 2);
    const cv::Point2d centre_theirs(theirs.x + theirs.width / 2, theirs.y + theirs.height / 2);
    const double centre = cv::norm(centre_ours - centre_theirs), width = std::fabs(ours.width - theirs.width);
    a->centre_sum += centre, a->centre_worst = std::max(a->centre_worst, centre);
    a->width_sum += width, a->width_worst = std::max(a->width_worst, width);
}

static void print_agreement(const char* against, const agreement& a)
{
    // With no face compared, the means below would divide by zero, so the line is left out.
    if (a.faces == 0)
        return;
    std::printf("  against %-35s points mean %.3g px, worst %.3g px, faces with a point > 1 px %.1f %%;"
                " placed box centre mean %.3g worst %.3g px, width mean %.3g worst %.3g px\n",
                against, a.point_sum / double(a.points), a.point_worst, 100.0 * double(a.faces_beyond_a_pixel) / double(a.faces),
                a.centre_sum / double(a.faces), a.centre_worst, a.width_sum / double(a.faces), a.width_worst);
}

// Loaded once by load_references and used for every photograph of every set.
struct references {
    face_landmarks ours;  // the detector's own evaluation, of the installed model
    dlib_shape_model float_leaves, packed;
    dlib::shape_predictor dlib_call;
};

// The three tallies cover the same faces, one for each reference.
struct set_agreement {
    agreement with_call, with_float, with_packed;
    long photographs = 0, without_face = 0;
    double start_width_sum = 0;
};

// Adds one photograph to the set's tally. The detector's points are compared with three references
// computed from the same image and box, so the differences come from the evaluation and not from
// the boxing.
static void measure_photo(references& r, const std::string& file, set_agreement* s)
{
    const cv::Mat grey = cv::imread(file, cv::IMREAD_GRAYSCALE);
    s->photographs++;
    // An unreadable image counts as one without a face, which keeps it out of the boxed number.
    if (grey.empty()) {
        s->without_face++;
        return;
    }
    cv::Rect face;
    if (!dlib_largest_face(grey, &face)) {
        s->without_face++;
        return;
    }
    // The width serves for both sides and the top left corner stays: a face at 40,50 of 100 x 120
    // becomes 100 x 100 at 40,50.
    const cv::Rect start(face.x, face.y, face.width, face.width);
    // dlib's rectangle takes left, top, right and bottom, not a size: x 40 and width 100 give 40
    // to 140.
    const dlib::rectangle rect(start.x, start.y, start.x + start.width, start.y + start.width);
    // Summed before the prediction, as print_set divides by all boxed photographs, including those
    // where the prediction then fails.
    s->start_width_sum += start.width;
    cv::Point2d ours[68];
    if (!landmarks_predict(&r.ours, grey, start, ours))
        return;
    std::vector<cv::Point2d> float_points, packed_points, call_points;
    dlib_unrounded_points(r.float_leaves, grey, rect, &float_points);
    dlib_unrounded_points(r.packed, grey, rect, &packed_points);
    // cv_image wraps the pixels without copying them and needs one 8-bit channel, which
    // IMREAD_GRAYSCALE gives.
    const dlib::full_object_detection call = r.dlib_call(dlib::cv_image<unsigned char>(grey), rect);
    // Rounding to whole pixels alone can move a point by half a pixel each way, about 0.71 px in
    // all, so this tally differs even where the evaluations agree.
    for (unsigned long i = 0; i < call.num_parts(); i++)
        call_points.push_back(cv::Point2d(double(call.part(i).x()), double(call.part(i).y())));
    const cv::Rect2d placed = placed_box_of_points(std::vector<cv::Point2d>(ours, ours + 68));
    add_points(ours, call_points, &s->with_call);
    add_boxes(placed, placed_box_of_points(call_points), &s->with_call);
    add_points(ours, float_points, &s->with_float);
    add_boxes(placed, placed_box_of_points(float_points), &s->with_float);
    add_points(ours, packed_points, &s->with_packed);
    add_boxes(placed, placed_box_of_points(packed_points), &s->with_packed);
}

static void print_set(const char* name, const set_agreement& s)
{
    const long boxed = s.photographs - s.without_face;
    std::printf("%s: %ld photographs, %ld boxed by dlib (start box %.0f px wide on average)\n", name, s.photographs,
                boxed, boxed > 0 ? s.start_width_sum / double(boxed) : 0.0);
    print_agreement("dlib's call (whole pixels)", s.with_call);
    print_agreement("dlib, float leaves", s.with_float);
    print_agreement("dlib, leaves packed as the detector", s.with_packed);
}

// Adds sums and counts and keeps the larger worst, so the overall means weigh each face alike, not
// each set: width sums 5 over 10 faces and 30 over 30 give 35 / 40 = 0.875, not the 0.75 between
// the two means.
static void add_set(const set_agreement& from, set_agreement* to)
{
    // The pairs hold pointers, so the copies a and b still reach the tallies themselves.
    for (auto [a, b] : {std::pair(&from.with_call, &to->with_call), std::pair(&from.with_float, &to->with_float),
                        std::pair(&from.with_packed, &to->with_packed)}) {
        b->point_sum += a->point_sum, b->point_worst = std::max(b->point_worst, a->point_worst);
        b->points += a->points, b->faces += a->faces, b->faces_beyond_a_pixel += a->faces_beyond_a_pixel;
        b->centre_sum += a->centre_sum, b->centre_worst = std::max(b->centre_worst, a->centre_worst);
        b->width_sum += a->width_sum, b->width_worst = std::max(b->width_worst, a->width_worst);
    }
    to->photographs += from.photographs, to->without_face += from.without_face;
    to->start_width_sum += from.start_width_sum;
}

static bool load_references(references* r)
{
    std::ifstream file(dlib_landmark_model, std::ios::binary);
    if (!read_dlib_shape_model(file, &r->float_leaves) || !landmarks_ready(&r->ours)) {
        std::fprintf(stderr, "landmark-agreement: cannot read the landmark model %s\n", dlib_landmark_model);
        return false;
    }
    // Packing works in place, so it is done on a copy; float_leaves must stay as read for its own
    // comparison and for dlib_call below.
    r->packed = r->float_leaves;
    pack_leaves(&r->packed);
    r->dlib_call = dlib_predictor_of(r->float_leaves);
    return true;
}

static const char* const usage =
    "usage: landmark-agreement --faces-dev DIR [--faces-dev DIR]...\n"
    "Boxes every photograph of each set with dlib's HOG detector and predicts its 68\n"
    "points from that box with the detector's own evaluation and with dlib's code,\n"
    "its leaves packed as the detector packs them and as dlib's floats; prints how far\n"
    "the points and the placed box lie apart, per set and over all.\n"
    "  --faces-dev DIR   a set of photographs (subjectN.CONDITION.png); repeat for several\n";

int main(int argc, char** argv)
{
    // Closed standard streams are opened on /dev/null before any file is opened.
    open_closed_standard_streams();
    // Output that could not be written ends the tool with status 1, not in silence.
    fail_at_exit_when_output_lost("landmark-agreement", stdout);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    std::vector<std::string> sets;
    std::string wrong;
    // Stops at the first mistake, so that one is reported. The argument after --faces-dev is taken
    // as a directory whatever it looks like.
    for (int i = 1; i < argc && wrong.empty(); i++) {
        if (std::strcmp(argv[i], "--faces-dev") != 0)
            wrong = std::string(argv[i][0] == '-' ? "unknown option '" : "unexpected argument '") + argv[i] + "'";
        else if (i + 1 >= argc)
            wrong = "missing value after --faces-dev";
        else
            sets.push_back(argv[++i]);
    }
    if (wrong.empty() && sets.empty())
        wrong = "no --faces-dev DIR: the photographs to measure";
    if (!wrong.empty()) {
        std::fprintf(stderr, "landmark-agreement: %s\nTry 'landmark-agreement --help' for more information.\n",
                     wrong.c_str());
        return 2;
    }
    references r;
    if (!load_references(&r))
        return 1;
    set_agreement all;
    for (const std::string& dir : sets) {
        std::vector<std::string> files;
        std::error_code error;
        // With the error code, a directory that cannot be opened gives an empty range instead of
        // an exception, and is reported after the loop.
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            const std::string name = entry.path().filename().string();
            // rfind from position 0 tests only the start of the name. The extension is matched
            // exactly, so .PNG is passed over.
            if (name.rfind("subject", 0) == 0 && entry.path().extension() == ".png")
                files.push_back(entry.path().string());
        }
        if (error || files.empty()) {
            std::fprintf(stderr, "landmark-agreement: no subjectN.CONDITION.png in %s\n", dir.c_str());
            return 1;
        }
        // Directory order is unspecified; sorting makes the photographs come in the same order on
        // every run.
        std::sort(files.begin(), files.end());
        set_agreement s;
        for (const std::string& file : files)
            measure_photo(r, file, &s);
        print_set(dir.c_str(), s);
        add_set(s, &all);
    }
    // With a single set the total would only repeat its lines.
    if (sets.size() > 1)
        print_set("all sets", all);
    return 0;
}

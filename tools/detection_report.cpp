// detection-report: how often the face is found, as exactly one face, when it is
// small, turned away or in a wide frame, for the project's detector and for the
// OpenCV and dlib peers on the same delivered frames.
//
//   detection-report [--people all|odd|even] [--per-condition N] [--widths W,...]
//                    [--turns DEGREES,...|none] [--rolls DEGREES,...|none] [--dlib-upsample]
//                    [--keep-frames DIR] --faces-dev DIR [--faces-dev DIR]...
//
// --keep-frames leaves each sequence in DIR/SOURCE_WIDTH_TURN_PERSON/ (a roll's in
// DIR/SOURCE_WIDTH_rollROLL_PERSON/) instead of a temporary folder.
// Per condition (source shape, face width in the delivered 320x240 frame, head
// turn or head roll) and per person, one sequence: the face drifts through the
// frame while the head turns away (or rolls over) and back, then the person leaves. The sequence is written as
// numbered PNGs and played through the capture stand-in as SMILE_CAMERA would
// play it, so a 16:9 source reaches the detectors however the stand-in makes it
// 320x240. The project's detector sees the delivered grey frame in order, forgetting
// its faces at each new sequence; the peers see the same frame upright.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "face/face_detector.h"
#include "state/app_state.h"
#include "capture/capture_device.h"
#include "capture/frame_conversion.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/library_logs.h"
#include "face/detector_controls.h"
#include "protocol/base_name.h"
#include "protocol/dlib_faces.h"
#include "protocol/face_placement.h"
#include "protocol/face_sets.h"
#include "protocol/opencv_peer.h"
#include "protocol/progress.h"
#include "protocol/webcam_frames.h"
#include "platform/files/standard_streams.h"

// The sequence: frontal, turning away, held at the turn, turning back, frontal
// (the face on screen throughout), then leaving and gone.
enum {
    FRONTAL_FRAMES = 10,
    TURNING_FRAMES = 10,
    HELD_FRAMES = 20,
    LEAVING_FRAMES = 6,
    GONE_FRAMES = 12,
    ON_SCREEN_FRAMES = 2 * FRONTAL_FRAMES + 2 * TURNING_FRAMES + HELD_FRAMES,
    SEQUENCE_FRAMES = ON_SCREEN_FRAMES + LEAVING_FRAMES + GONE_FRAMES,
};

// The face drifts through the frame, crossing it in about two seconds.
static const double DRIFT_PUSH = 0.012, DRIFT_DAMPING = 0.95;
// The face's centre keeps this many face widths from the edges of where it may go.
static const double MARGIN_ACROSS = 0.8, MARGIN_DOWN = 0.9;

enum detector_index { OURS, OPENCV, DLIB, DLIB_UPSAMPLED, DETECTORS };
static const char* const DETECTOR_NAMES[DETECTORS] = {"ours", "cv", "dlib", "dlib+1"};

struct source_shape {
    const char* name;
    cv::Size size;
    // Where the face may go, and the source pixels per delivered pixel: a 16:9
    // source keeps the face in its middle 4:3, which the stand-in delivers either
    // whole (cropped) or squeezed.
    cv::Rect face_area;
    double source_per_frame;
};

static const source_shape SHAPES[] = {
    {"4:3", cv::Size(320, 240), cv::Rect(0, 0, 320, 240), 1.0},
    {"16:9", cv::Size(640, 360), cv::Rect(80, 0, 480, 360), 1.5},
};

// What a sequence does to the head: turned away about a vertical axis, or
// rolled over in the picture plane (one of the two, the other 0).
struct head_condition {
    int turn, roll;  // degrees
};

struct person {
    std::string set, name;
    cv::Mat photo;
    face_geometry face;
};

// Counts over the frames of one condition, per detector.
struct tally {
    int held_one[DETECTORS] = {}, held_frames = 0;
    int whole_one[DETECTORS] = {}, whole_frames = 0;
    int second[DETECTORS] = {};
    int stale[DETECTORS] = {}, gone_frames = 0;
};

struct options {
    std::vector<std::string> set_dirs;
    people_choice people = PEOPLE_ALL;
    int per_condition = 2;
    std::vector<int> widths = {40, 60, 80, 110, 160};
    std::vector<int> turns = {0, 20, 40, 60};
    std::vector<int> rolls = {10, 20, 25, 30, 35};  // roll 0 is the turn-0 condition
    bool dlib_upsampled = false;
    std::string keep_dir;  // when set, every sequence stays there to be looked at
};

static opencv_peer cv_peer;
static std::vector<double> detector_seconds[DETECTORS];  // one entry per delivered frame

static void usage(FILE* to, int status)
{
    std::fprintf(to,
                 "usage: detection-report [--people all|odd|even] [--per-condition N] [--widths W,...] "
                 "[--turns DEGREES,...|none] [--rolls DEGREES,...|none] [--dlib-upsample] [--keep-frames DIR] "
                 "--faces-dev DIR [--faces-dev DIR]...\n"
                 "  --faces-dev DIR     a set of photographs (subjectN.normal.png...); repeat for several\n"
                 "  --people            every person, or every other one in name order (default all)\n"
                 "  --per-condition N   how many people play each condition, spread over the sets (default 2)\n"
                 "  --widths W,...      the face's widths in the delivered frame, in pixels\n"
                 "                      (default 40,60,80,110,160)\n"
                 "  --turns DEGREES,... how far the head turns away and back (default 0,20,40,60; none: no\n"
                 "                      turned condition, turn 0 is the upright one)\n"
                 "  --rolls DEGREES,... how far the head rolls in the picture plane (default 10,20,25,30,35;\n"
                 "                      none: no rolled condition)\n"
                 "  --dlib-upsample     also dlib's HOG detector on the frame doubled once (slower)\n"
                 "  --keep-frames DIR   keep every sequence's frames in DIR to look at\n");
    std::exit(status);
}

// A command line it cannot run: one line for the reason, a pointer to --help, status 2.
static void usage_error(const std::string& reason)
{
    std::fprintf(stderr, "detection-report: %s\nTry 'detection-report --help' for more information.\n",
                 reason.c_str());
    std::exit(2);
}

// "none" is the empty list.
static bool parse_list(const char* text, std::vector<int>* values)
{
    values->clear();
    if (std::strcmp(text, "none") == 0)
        return true;
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p || v < 0 || v > 1000)
            return false;
        values->push_back(int(v));
        p = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0')
            return false;
    }
    return !values->empty();
}

static options parse_options(int argc, char** argv)
{
    options opt;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            usage(stdout, 0);
        if (arg == "--dlib-upsample") {
            opt.dlib_upsampled = true;
            continue;
        }
        if (i + 1 >= argc)
            usage_error("missing value after " + arg);
        const char* value = argv[++i];
        if (arg == "--faces-dev")
            opt.set_dirs.push_back(value);
        else if (arg == "--keep-frames")
            opt.keep_dir = value;
        else if (arg == "--people" && parse_people_choice(value, &opt.people))
            continue;
        else if (arg == "--per-condition" && (opt.per_condition = std::atoi(value)) > 0)
            continue;
        else if (arg == "--widths" && parse_list(value, &opt.widths))
            continue;
        else if (arg == "--turns" && parse_list(value, &opt.turns))
            continue;
        else if (arg == "--rolls" && parse_list(value, &opt.rolls))
            continue;
        else if (arg == "--people" || arg == "--per-condition" || arg == "--widths" || arg == "--turns" ||
                 arg == "--rolls")
            usage_error("bad value '" + std::string(value) + "' after " + arg);
        else
            usage_error("unknown option '" + arg + "'");
    }
    if (opt.set_dirs.empty())
        usage_error("no --faces-dev DIR: the photographs to make the sequences from");
    if (opt.turns.empty() && opt.rolls.empty())
        usage_error("--turns none and --rolls none leave no condition to report");
    return opt;
}

static uint64_t name_seed(const std::string& name)
{
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// The pool of chosen people over all sets; each measured by dlib's landmarks.
// False after one line when a folder or photograph cannot be read.
static bool load_pool(const options& opt, std::vector<person>* pool)
{
    for (const std::string& dir : opt.set_dirs) {
        std::vector<std::string> names;
        std::string error;
        if (!list_people(dir, &names, &error)) {
            std::fprintf(stderr, "detection-report: %s\n", error.c_str());
            return false;
        }
        for (const std::string& name : choose_people(names, opt.people)) {
            person p = {base_name(dir), name, read_photo(dir, name, "normal"), face_geometry()};
            if (p.photo.empty()) {
                std::fprintf(stderr, "detection-report: cannot read %s/%s.normal.png\n", dir.c_str(), name.c_str());
                return false;
            }
            pool->push_back(p);
        }
    }
    return true;
}

// People spread evenly over the pool, skipping any whose face dlib cannot measure.
static std::vector<person> pick_people(std::vector<person>* pool, int count)
{
    std::vector<person> picked;
    const size_t n = pool->size();
    for (int k = 0; k < count && size_t(k) < n; k++) {
        for (size_t tries = 0; tries < n; tries++) {
            person& p = (*pool)[(size_t(k) * n / size_t(count) + tries) % n];
            bool taken = false;
            for (const person& q : picked)
                taken = taken || (q.set == p.set && q.name == p.name);
            if (!taken && measure_face(p.photo, &p.face)) {
                picked.push_back(p);
                break;
            }
        }
    }
    return picked;
}

// How far the head is turned in a frame, as a share of the condition's turn.
static double turn_share(int frame)
{
    const int turn_start = FRONTAL_FRAMES, held_start = turn_start + TURNING_FRAMES;
    const int back_start = held_start + HELD_FRAMES, back_end = back_start + TURNING_FRAMES;
    if (frame < turn_start || frame >= back_end)
        return 0.0;
    if (frame < held_start)
        return (1.0 - std::cos(CV_PI * (frame - turn_start) / TURNING_FRAMES)) / 2.0;
    if (frame < back_start)
        return 1.0;
    return (1.0 + std::cos(CV_PI * (frame - back_start) / TURNING_FRAMES)) / 2.0;
}

static bool in_held_turn(int frame)
{
    return frame >= FRONTAL_FRAMES + TURNING_FRAMES && frame < FRONTAL_FRAMES + TURNING_FRAMES + HELD_FRAMES;
}

// The sequence's source frames for one person and condition; the head turns or
// rolls one way for even-numbered people, the other way for odd ones.
static std::vector<cv::Mat> make_sequence(const person& who, const source_shape& shape, int width,
                                          const head_condition& head, int person_index)
{
    const uint64_t seed = name_seed(who.set + "/" + who.name + "/" + shape.name) + uint64_t(width) * 131 +
                          uint64_t(head.turn) + uint64_t(head.roll) * 65537;
    cv::Mat room = room_background(shape.size, seed);
    webcam_walk walk;  // tilt, exposure and blur; the drift below moves the face
    webcam_walk_start(&walk, seed);
    walk_axis across = {walk.pose_rng.uniform(-0.8, 0.8), 0.0}, down = {walk.pose_rng.uniform(-0.8, 0.8), 0.0};

    const double face_width = width * shape.source_per_frame;
    const cv::Rect& area = shape.face_area;
    const double half_x = std::max(0.0, area.width / 2.0 - MARGIN_ACROSS * face_width);
    const double half_y = std::max(0.0, area.height / 2.0 - MARGIN_DOWN * face_width);
    const cv::Point2d middle(area.x + area.width / 2.0, area.y + area.height / 2.0);
    const double direction = person_index % 2 == 0 ? 1.0 : -1.0;

    std::vector<cv::Mat> frames;
    cv::Point2d centre(middle.x + across.position * half_x, middle.y + down.position * half_y);
    // Leaving: out through the nearer side, fast.
    const double exit_x = centre.x < middle.x ? -face_width : shape.size.width + face_width;
    for (int f = 0; f < SEQUENCE_FRAMES; f++) {
        webcam_pose pose = webcam_walk_step(&walk);
        cv::Point2d last = centre;
        if (f < ON_SCREEN_FRAMES) {
            walk_axis_step(&across, &walk.pose_rng, DRIFT_PUSH, DRIFT_DAMPING);
            walk_axis_step(&down, &walk.pose_rng, DRIFT_PUSH, DRIFT_DAMPING);
            centre = cv::Point2d(middle.x + across.position * half_x, middle.y + down.position * half_y);
        } else if (f < ON_SCREEN_FRAMES + LEAVING_FRAMES) {
            centre.x += (exit_x - centre.x) / double(ON_SCREEN_FRAMES + LEAVING_FRAMES - f);
        }
        pose.blur = webcam_blur_streak(&walk.pose_rng, centre - last);
        cv::Mat frame;
        if (f < ON_SCREEN_FRAMES + LEAVING_FRAMES) {
            face_placement where = {centre, face_width, direction * head.turn * turn_share(f),
                                    pose.turn_degrees + direction * head.roll * turn_share(f)};
            frame = place_face(who.photo, who.face, room, where);
        } else {
            frame = room.clone();
        }
        webcam_camera_effects(&frame, pose, &walk.noise_rng);
        frames.push_back(frame);
    }
    return frames;
}

// Writes the frames as DIR/000.png ...; false after one line when it cannot.
static bool write_sequence(const std::string& dir, const std::vector<cv::Mat>& frames)
{
    for (size_t i = 0; i < frames.size(); i++) {
        char name[32];
        std::snprintf(name, sizeof name, "/%03zu.png", i);
        if (!cv::imwrite(dir + name, frames[i], {cv::IMWRITE_PNG_COMPRESSION, 1})) {
            std::fprintf(stderr, "detection-report: cannot write %s%s\n", dir.c_str(), name);
            return false;
        }
    }
    return true;
}

static void remove_sequence(const std::string& dir, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "/%03zu.png", i);
        unlink((dir + name).c_str());
    }
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Faces each detector reports on the delivered frame (grey, bottom-up rows).
static void count_faces(const uint8_t* grey_bottom_up, int width, int height, bool dlib_upsampled,
                        int counts[DETECTORS])
{
    auto start = std::chrono::steady_clock::now();
    fdlib_detectfaces(grey_bottom_up, width, height, int(detector_setting));
    counts[OURS] = fdlib_getndetections();
    detector_seconds[OURS].push_back(seconds_since(start));

    cv::Mat upright;
    cv::flip(cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(grey_bottom_up)), upright, 0);
    std::vector<cv::Rect> faces;
    start = std::chrono::steady_clock::now();
    opencv_peer_faces(&cv_peer, upright, &faces);
    counts[OPENCV] = int(faces.size());
    detector_seconds[OPENCV].push_back(seconds_since(start));

    start = std::chrono::steady_clock::now();
    dlib_find_faces(upright, 0, &faces);
    counts[DLIB] = int(faces.size());
    detector_seconds[DLIB].push_back(seconds_since(start));
    if (dlib_upsampled) {
        start = std::chrono::steady_clock::now();
        dlib_find_faces(upright, 1, &faces);
        counts[DLIB_UPSAMPLED] = int(faces.size());
        detector_seconds[DLIB_UPSAMPLED].push_back(seconds_since(start));
    }
}

static void add_frame(tally* t, int frame, const int counts[DETECTORS])
{
    bool on_screen = frame < ON_SCREEN_FRAMES, gone = frame >= ON_SCREEN_FRAMES + LEAVING_FRAMES;
    t->held_frames += in_held_turn(frame);
    t->whole_frames += on_screen;
    t->gone_frames += gone;
    for (int d = 0; d < DETECTORS; d++) {
        t->held_one[d] += in_held_turn(frame) && counts[d] == 1;
        t->whole_one[d] += on_screen && counts[d] == 1;
        t->second[d] += on_screen && counts[d] >= 2;
        t->stale[d] += gone && counts[d] >= 1;
    }
}

// Plays the written sequence through the capture stand-in, as SMILE_CAMERA names
// it, and tallies every delivered frame. False when the source does not open.
static bool play_sequence(const std::string& pattern, bool dlib_upsampled, tally* t)
{
    setenv("SMILE_CAMERA", pattern.c_str(), 1);
    if (!capture_driver_connect(capture_window, 0))
        return false;
    capture_set_pacing(capture_window, false);
    fdlib_reset();
    std::vector<uint8_t> grey;
    for (int f = 0; f < SEQUENCE_FRAMES; f++) {
        if (!grab_frame()) {
            std::fprintf(stderr, "detection-report: %s gave no frame %d\n", pattern.c_str(), f);
            return false;
        }
        grey.resize(size_t(frame_pixel_count(cmos_width, cmos_height)));
        convert_frame_full(grey.data());
        int width = cmos_width, height = cmos_height;
        release_frame();
        int counts[DETECTORS] = {};
        count_faces(grey.data(), width, height, dlib_upsampled, counts);
        add_frame(t, f, counts);
    }
    return true;
}

static void add_tally(tally* into, const tally& t)
{
    into->held_frames += t.held_frames;
    into->whole_frames += t.whole_frames;
    into->gone_frames += t.gone_frames;
    for (int d = 0; d < DETECTORS; d++) {
        into->held_one[d] += t.held_one[d];
        into->whole_one[d] += t.whole_one[d];
        into->second[d] += t.second[d];
        into->stale[d] += t.stale[d];
    }
}

static int percent(int count, int total)
{
    return total > 0 ? int(std::lround(100.0 * count / total)) : 0;
}

static int detector_count(const options& opt)
{
    return opt.dlib_upsampled ? DETECTORS : DLIB_UPSAMPLED;
}

static void print_group(const int* counts, int total, int detectors)
{
    std::printf(" |");
    for (int d = 0; d < detectors; d++)
        std::printf(" %5d", percent(counts[d], total));
}

static void print_header(const options& opt)
{
    const int n = detector_count(opt);
    const char* groups[] = {"one face, held", "one face, whole", "second face", "after leaving"};
    std::printf("%-6s %5s %4s %4s", "source", "width", "turn", "roll");
    for (const char* g : groups)
        std::printf(" | %-*s", 6 * n - 1, g);
    std::printf("\n%-6s %5s %4s %4s", "", "px", "deg", "deg");
    for (int g = 0; g < 4; g++) {
        std::printf(" |");
        for (int d = 0; d < n; d++)
            std::printf(" %5s", DETECTOR_NAMES[d]);
    }
    std::printf("\n");
}

static void print_row(const options& opt, const char* source, const char* width, const char* turn,
                      const char* roll, const tally& t)
{
    const int n = detector_count(opt);
    std::printf("%-6s %5s %4s %4s", source, width, turn, roll);
    print_group(t.held_one, t.held_frames, n);
    print_group(t.whole_one, t.whole_frames, n);
    print_group(t.second, t.whole_frames, n);
    print_group(t.stale, t.gone_frames, n);
    std::printf("\n");
    std::fflush(stdout);
}

static void print_preamble(const options& opt, const std::vector<person>& people)
{
    std::printf("detection-report: %zu people per condition (from the %s people of the sets):", people.size(),
                people_choice_name(opt.people));
    for (const person& p : people)
        std::printf(" %s/%s (jaw %.0f px)", p.set.c_str(), p.name.c_str(), p.face.width);
    std::printf("\nsequence per person and condition: %d frames, the face drifting through the frame (%d frontal, "
                "%d turning away or rolling over, %d held there, %d turning back, %d frontal), %d leaving, %d with "
                "nobody\n",
                SEQUENCE_FRAMES, FRONTAL_FRAMES, TURNING_FRAMES, HELD_FRAMES, TURNING_FRAMES, FRONTAL_FRAMES,
                LEAVING_FRAMES, GONE_FRAMES);
    std::printf("width: across the jaw line (dlib landmarks 0-16) in the delivered 320x240 frame; a 16:9 source "
                "is 640x360 with the face %.1fx as wide, kept in its middle 4:3\n",
                SHAPES[1].source_per_frame);
    std::printf("turn: horizontal perspective squeeze of a flat face turned about a vertical axis, camera %.0f face "
                "widths away; roll: the head rolled in the picture plane about the face centre (turn 0); one way for "
                "every other person, the other way for the rest; plus a webcam's tilt of up to +-%.0f deg, exposure "
                "drift, noise, JPEG %d, some motion blur\n",
                CAMERA_DISTANCE_IN_FACE_WIDTHS, WEBCAM_TURN_REACH, WEBCAM_JPEG_QUALITY);
    std::printf("ours: fdlib_detectfaces on the delivered grey frame, in order, fdlib_reset per sequence\n");
    std::printf("cv: %s (faces only)\n", OPENCV_PEER_CONFIGURATION);
    std::printf("dlib: get_frontal_face_detector, no upsampling%s\n",
                opt.dlib_upsampled ? "; dlib+1: the same, the frame doubled once" : "");
    std::printf("figures: %% of frames; one face = exactly one face reported; second face = two or more while one "
                "is there; after leaving = any face reported once nobody is there\n\n");
}

// The turns, each with the head upright, then the rolls, each facing the camera.
static std::vector<head_condition> head_conditions(const options& opt)
{
    std::vector<head_condition> heads;
    for (int turn : opt.turns)
        heads.push_back({turn, 0});
    for (int roll : opt.rolls)
        heads.push_back({0, roll});
    return heads;
}

// Where a sequence is written: the temporary folder, or its own under --keep-frames.
static std::string sequence_dir(const options& opt, const std::string& temp_dir, const source_shape& shape,
                                int width, const head_condition& head, size_t person_index)
{
    if (opt.keep_dir.empty())
        return temp_dir;
    char name[80];
    const char* shape_name = shape.name[1] == ':' ? "4x3" : "16x9";
    if (head.roll != 0)
        std::snprintf(name, sizeof name, "/%s_%d_roll%d_%zu", shape_name, width, head.roll, person_index);
    else
        std::snprintf(name, sizeof name, "/%s_%d_%d_%zu", shape_name, width, head.turn, person_index);
    mkdir(opt.keep_dir.c_str(), 0755);
    mkdir((opt.keep_dir + name).c_str(), 0755);
    return opt.keep_dir + name;
}

// Every person's sequence for one condition, tallied; false when one cannot be written or played.
static bool play_condition(const options& opt, const std::vector<person>& people, const source_shape& shape,
                           int width, const head_condition& head, const std::string& temp_dir, tally* condition)
{
    for (size_t p = 0; p < people.size(); p++) {
        std::vector<cv::Mat> frames = make_sequence(people[p], shape, width, head, int(p));
        std::string dir = sequence_dir(opt, temp_dir, shape, width, head, p);
        bool played = write_sequence(dir, frames) && play_sequence(dir + "/%03d.png", opt.dlib_upsampled, condition);
        if (opt.keep_dir.empty())
            remove_sequence(dir, frames.size());
        if (!played)
            return false;
        char what[64];
        std::snprintf(what, sizeof what, "%s, %d px, turn %d, roll %d", shape.name, width, head.turn, head.roll);
        progress_advance(1, what);
    }
    return true;
}

int main(int argc, char** argv)
{
    // Closed standard streams are opened on /dev/null before any file is opened.
    open_closed_standard_streams();
    // Output that could not be written ends the tool with status 1, not in silence.
    fail_at_exit_when_output_lost("detection-report", stdout);
    options opt = parse_options(argc, argv);
    quiet_capture_libraries();  // process-wide, before any thread starts
    // One thread for OpenCV, as the program runs it; the peers are timed on the same.
    cv::setNumThreads(1);
    if (!opencv_peer_load(&cv_peer, fdlib_haar_cascade_dir, "detection-report") ||
        !dlib_load_landmarks("detection-report"))
        return 1;
    std::vector<person> pool;
    if (!load_pool(opt, &pool))
        return 1;
    std::vector<person> people = pick_people(&pool, opt.per_condition);
    if (people.empty()) {
        std::fprintf(stderr, "detection-report: dlib finds no face to measure in the chosen photographs\n");
        return 1;
    }
    char temp_template[] = "/tmp/detection-report.XXXXXX";
    if (mkdtemp(temp_template) == nullptr) {
        std::perror("detection-report: cannot make a folder under /tmp");
        return 1;
    }
    const std::string temp_dir = temp_template;
    capture_window = capture_create_window("Capture", 0, 0, 1, 1);
    print_preamble(opt, people);
    print_header(opt);

    const std::vector<head_condition> heads = head_conditions(opt);
    progress_start("detection-report", double(std::size(SHAPES) * opt.widths.size() * heads.size() * people.size()));
    auto start = std::chrono::steady_clock::now();
    tally everything;
    for (const source_shape& shape : SHAPES) {
        tally shape_total;
        for (int width : opt.widths) {
            for (const head_condition& head : heads) {
                tally condition;
                if (!play_condition(opt, people, shape, width, head, temp_dir, &condition)) {
                    rmdir(temp_dir.c_str());
                    return 1;
                }
                progress_end();
                print_row(opt, shape.name, std::to_string(width).c_str(), std::to_string(head.turn).c_str(),
                          std::to_string(head.roll).c_str(), condition);
                add_tally(&shape_total, condition);
            }
        }
        print_row(opt, shape.name, "all", "all", "all", shape_total);
        add_tally(&everything, shape_total);
    }
    print_row(opt, "all", "all", "all", "all", everything);
    rmdir(temp_dir.c_str());

    // The mean carries the whole-frame searches of the frames with nobody in view;
    // the median is a frame with the face followed.
    std::printf("\nms per delivered frame, mean / median:");
    for (int d = 0; d < detector_count(opt); d++) {
        std::vector<double>& times = detector_seconds[d];
        double total = 0;
        for (double t : times)
            total += t;
        std::sort(times.begin(), times.end());
        const double median = times.empty() ? 0 : times[times.size() / 2];
        std::printf(" %s %.1f / %.1f", DETECTOR_NAMES[d], 1000.0 * total / double(std::max<size_t>(1, times.size())),
                    1000.0 * median);
    }
    std::printf(" (%zu frames, %.0f s in all)\n", detector_seconds[OURS].size(), seconds_since(start));
    return 0;
}

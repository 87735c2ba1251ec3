// accuracy-report: trains the real frame step as a user would (space, 20 neutral
// frames, space, 20 smiling frames, space) and scores the pictures it then shows
// on labelled test frames, beside the classic OpenCV smile pipeline on the same frames.
//
//   accuracy-report [--cascade FILE]... [--verbose] --frames DIR
//       DIR holds image files whose names (after links) say "neutral" or "smile";
//       in name order, the first 20 of each kind train, the others test.
//   accuracy-report [--cascade FILE]... [--verbose] [--protocol LIST]
//                   [--people all|odd|even] [--seed N] --faces-dev DIR [--faces-dev DIR]...
//       Each DIR holds subjectN.CONDITION.png photographs (the dev sets' layout).
//       LIST names protocols, comma-separated (both = still,webcam, the default;
//       tilt = tilt-gradual,tilt-shown; all = every one but steady):
//       still:  per person, shifted noisy copies of "normal" and "happy" train;
//               copies of the frontal-light neutral photographs and of "happy" test.
//       webcam: one moving sequence per person (movement, scale, small turns,
//               exposure drift, noise, JPEG, some motion blur): 20 neutral and 20
//               smiling frames train, then alternating neutral and smiling stretches test.
//       tilt-gradual, tilt-shown, lean: trained as webcam, then the head rolls
//               gradually to +-30 degrees, enters already rolled, or leans in to
//               1.8 times its size; scored per band of roll or size.
//       steady: no training; each person's normal and happy photograph as a
//               still camera (300 identical frames) and as 60 frames of sensor
//               noise: how many boxes a face gets and how far its feature moves.
//       --people odd|even takes every other person in name order (tune on one
//       half, report on the other); --seed N draws every person's frames afresh
//       (0, the default, gives the fixed sequences); --verbose adds a line per person.
#include <GL/freeglut.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "analysis/mouth_feature.h"
#include "analysis/training.h"
#include "app/frame_step.h"
#include "state/app_state.h"
#include "app/key_commands.h"
#include "app/leak_check.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/library_logs.h"
#include "capture/frame_conversion.h"
#include "face/detector_controls.h"
#include "face/mouth_bands.h"
#include "protocol/base_name.h"
#include "protocol/dlib_faces.h"
#include "protocol/face_placement.h"
#include "protocol/face_sets.h"
#include "protocol/head_moves.h"
#include "protocol/progress.h"
#include "protocol/opencv_peer.h"
#include "protocol/own_display.h"
#include "protocol/webcam_frames.h"
#include "render/scene_setup.h"
#include "platform/files/standard_streams.h"

enum { TRAIN_FRAMES = 20, COPIES_PER_PHOTO = 5, WEBCAM_STRETCHES = 8, WEBCAM_STRETCH_FRAMES = 6 };

static const int32_t NO_FEATURE = INT32_MIN;
static const char* const NEUTRAL_TESTS[] = {"normal", "noglasses", "sad", "sleepy"};

enum verdict { NO_VERDICT, SAID_NEUTRAL, SAID_SMILE };
enum protocol {
    PROTOCOL_STILL,
    PROTOCOL_WEBCAM,
    PROTOCOL_TILT_GRADUAL,
    PROTOCOL_TILT_SHOWN,
    PROTOCOL_LEAN,
    PROTOCOL_STEADY,
    PROTOCOLS
};
static const char* const PROTOCOL_NAMES[PROTOCOLS] = {"still", "webcam", "tilt-gradual", "tilt-shown", "lean",
                                                      "steady"};
// The steady protocol: a still camera gives STEADY_STILL_STEPS identical frames;
// a face sitting still, STEADY_NOISY_FRAMES frames of Gaussian sensor noise of
// STEADY_NOISE_SIGMA grey levels per channel, drawn afresh per frame.
enum { STEADY_STILL_STEPS = 300, STEADY_NOISY_FRAMES = 60 };
static const double STEADY_NOISE_SIGMA = 2.0;
static const char* const STEADY_PHOTOS[] = {"normal", "happy"};

// The head-move protocols: the gradual tilt at 2 degrees a frame, twice through;
// faces shown already tilted after 3 frames of an empty room; leaning in.
static const double TILT_PEAK = 30.0, TILT_STEP = 2.0;
static const double SHOWN_ROLLS[] = {10, -10, 20, -20, 30, -30};
static const double LEAN_SCALES[] = {1.0, 1.3, 1.6, 1.8};
static const char* const LEAN_BAND_NAMES[] = {"1.0x", "1.3x", "1.6x", "1.8x"};
static const double LEAN_RAMP = 0.05;  // size change a frame while leaning
static const double MOUTH_MARGIN = 4.0;  // pixels the mouth keeps inside the frame
enum { TILT_CYCLES = 2, SHOWN_GAP_FRAMES = 3 };

struct labelled_frame {
    cv::Mat bgr;
    bool smiling;
    int band;  // which of the protocol's bands it counts in; NOT_COUNTED: none
};

// One person's frames in the order the protocol shows them.
struct frame_set {
    std::string name;
    std::string trained_on;  // for the training check's line: the person and protocol, or the folder
    std::vector<labelled_frame> train_neutral, train_smile, test;
};

struct score {
    int smile_hits = 0, smile_total = 0, neutral_hits = 0, neutral_total = 0, no_verdict = 0;
};

struct options {
    std::vector<std::string> cascades;
    std::string frames_dir;
    std::vector<std::string> set_dirs;
    bool run[PROTOCOLS] = {true, true, false, false, false, false};
    people_choice people = PEOPLE_ALL;
    int seed = 0;
    bool verbose = false;
};

// One row of the summary: a set, a protocol, who, and the score per band of
// the protocol (one band for still and webcam).
struct summary_row {
    std::string set, protocol, who;
    std::vector<score> bands;
    int people;
    double seconds;
};

static void add_verdict(score* s, bool smiling, verdict said)
{
    if (said == NO_VERDICT)
        s->no_verdict++;
    if (smiling) {
        s->smile_total++;
        s->smile_hits += said == SAID_SMILE;
    } else {
        s->neutral_total++;
        s->neutral_hits += said == SAID_NEUTRAL;
    }
}

static void add_score(score* into, const score& s)
{
    into->smile_hits += s.smile_hits;
    into->smile_total += s.smile_total;
    into->neutral_hits += s.neutral_hits;
    into->neutral_total += s.neutral_total;
    into->no_verdict += s.no_verdict;
}

static double balanced(const score& s)
{
    double smile = s.smile_total ? double(s.smile_hits) / s.smile_total : 0.0;
    double neutral = s.neutral_total ? double(s.neutral_hits) / s.neutral_total : 0.0;
    return (smile + neutral) / 2.0;
}

// Hands the capture window frames from memory, one per grab.
struct memory_source : frame_source {
    std::vector<cv::Mat> frames;
    size_t next = 0;
    bool read_frame(cv::Mat* bgr) override
    {
        if (next >= frames.size())
            return false;
        frames[next++].copyTo(*bgr);
        return true;
    }
    double frames_per_second() const override { return 0.0; }
    bool at_end() const override { return next >= frames.size(); }
};

static void usage(FILE* to, int status)
{
    std::fprintf(to,
                 "usage: accuracy-report [--cascade FILE]... [--verbose] (--frames DIR | [--protocol LIST] "
                 "[--people all|odd|even] [--seed N] --faces-dev DIR [--faces-dev DIR]...)\n"
                 "  --protocol LIST  comma-separated: still, webcam, tilt-gradual, tilt-shown, lean, steady;\n"
                 "                   both = still,webcam (the default); tilt = tilt-gradual,tilt-shown;\n"
                 "                   all = every one but steady; steady: boxes per face and the feature's\n"
                 "                   moves on a still camera and on still faces under sensor noise\n"
                 "  --people         every person, or every other one in name order\n"
                 "  --seed N         another draw of every person's frames (0: the fixed sequences)\n"
                 "  --verbose        a line per person too\n"
                 "  --cascade FILE   the face cascade to run (repeat to compare several)\n"
                 "  --frames DIR     score one folder of pictures whose names say neutral or smile\n");
    std::exit(status);
}

static bool has_image_suffix(const std::string& name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string suffix = name.substr(dot);
    return suffix == ".png" || suffix == ".jpg" || suffix == ".bmp" || suffix == ".pgm";
}

static std::vector<std::string> sorted_images(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent* entry = readdir(d))
        if (has_image_suffix(entry->d_name))
            names.push_back(entry->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Camera-sized colour frame: grey photographs become BGR, extra rows are cut,
// missing ones repeated.
static cv::Mat to_camera_frame(const cv::Mat& picture)
{
    cv::Mat bgr;
    if (picture.channels() == 1)
        cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);
    else
        bgr = picture;
    cv::Mat out;
    cv::copyMakeBorder(bgr(cv::Rect(0, 0, std::min(bgr.cols, int(WEBCAM_WIDTH)), std::min(bgr.rows, int(WEBCAM_HEIGHT)))),
                       out, 0, std::max(0, WEBCAM_HEIGHT - bgr.rows), 0, std::max(0, WEBCAM_WIDTH - bgr.cols),
                       cv::BORDER_REPLICATE);
    return out;
}

// A copy as a camera would deliver it: moved by up to `reach` pixels, with noise.
static cv::Mat jittered(const cv::Mat& frame, int reach, cv::RNG* rng)
{
    int dx = rng->uniform(-reach, reach + 1), dy = rng->uniform(-reach, reach + 1);
    cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat moved, noise(frame.size(), CV_16SC3), wide;
    cv::warpAffine(frame, moved, shift, frame.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    rng->fill(noise, cv::RNG::NORMAL, 0, 3);
    moved.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(moved, CV_8UC3);
    return moved;
}

// The folder's labelled frames, by their names; false, with what is missing said
// in *missing, when they cannot train and test.
static bool load_labelled_dir(const std::string& dir, frame_set* set, std::string* missing)
{
    set->name = dir;
    set->trained_on = dir;
    size_t pictures = 0, unlabelled = 0, read[2] = {0, 0};
    for (const std::string& name : sorted_images(dir)) {
        pictures++;
        std::string path = dir + "/" + name;
        const frame_label label = label_from_name(path);
        if (label == FRAME_UNLABELLED) {
            unlabelled++;
            continue;
        }
        const bool smiling = label == FRAME_SMILE;
        cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        if (picture.empty())
            continue;
        read[smiling]++;
        labelled_frame frame = {to_camera_frame(picture), smiling, 0};
        std::vector<labelled_frame>& train = smiling ? set->train_smile : set->train_neutral;
        if (train.size() < TRAIN_FRAMES)
            train.push_back(frame);
        else
            set->test.push_back(frame);
    }
    const size_t neutral = set->train_neutral.size(), smile = set->train_smile.size();
    char counts[160];
    std::snprintf(counts, sizeof counts, "%zu neutral and %zu smile frames read of the folder's %zu pictures (%zu unlabelled)",
                  read[0], read[1], pictures, unlabelled);
    if (neutral == 0 && smile == 0)
        *missing = "no neutral and no smile frame";
    else if (neutral == 0)
        *missing = "no neutral frame";
    else if (smile == 0)
        *missing = "no smile frame";
    else if (set->test.empty())
        *missing = "no frame left to test (the first " + std::to_string(TRAIN_FRAMES) + " of each class train)";
    else
        return true;
    *missing += std::string(": ") + counts;
    return false;
}

// The person's neutral photographs taken in frontal light, camera-sized.
static std::vector<cv::Mat> neutral_test_photos(const std::string& dir, const std::string& person)
{
    std::vector<cv::Mat> photos;
    for (const char* condition : NEUTRAL_TESTS) {
        cv::Mat photo = read_photo(dir, person, condition);
        if (!photo.empty())
            photos.push_back(to_camera_frame(photo));
    }
    return photos;
}

// The number in "subjectNN": the still protocol's seed, as it always was.
static int subject_number(const std::string& person)
{
    return std::atoi(person.c_str() + std::strlen("subject"));
}

// A seed from the person's name, so a person's sequence is the same whichever
// people a run takes; `seed` picks another draw of every sequence.
static uint64_t name_seed(const std::string& name, int seed)
{
    uint64_t hash = 1469598103934665603ull ^ uint64_t(seed);
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// Still protocol: shifted noisy copies (2 px to train, 4 px to test).
static frame_set still_frames(const std::string& dir, const std::string& person, const cv::Mat& normal,
                              const cv::Mat& happy, int seed)
{
    frame_set set;
    set.name = person;
    cv::RNG rng(uint64_t(1000 + subject_number(person)) + 7919ull * uint64_t(seed));
    for (int i = 0; i < TRAIN_FRAMES; i++) {
        set.train_neutral.push_back({jittered(normal, 2, &rng), false, 0});
        set.train_smile.push_back({jittered(happy, 2, &rng), true, 0});
    }
    std::vector<labelled_frame> neutral_tests;
    for (const cv::Mat& photo : neutral_test_photos(dir, person))
        for (int i = 0; i < COPIES_PER_PHOTO; i++)
            neutral_tests.push_back({jittered(photo, 4, &rng), false, 0});
    // As many smiling test frames as neutral ones, interleaved.
    for (const labelled_frame& frame : neutral_tests) {
        set.test.push_back(frame);
        set.test.push_back({jittered(happy, 4, &rng), true, 0});
    }
    return set;
}

static labelled_frame next_webcam_frame(webcam_walk* walk, const cv::Mat& still, bool smiling)
{
    webcam_pose pose = webcam_walk_step(walk);
    return labelled_frame{webcam_frame(still, walk, pose), smiling, 0};
}

// The webcam protocols' training: the person's walk started, 20 neutral and 20
// smiling frames taken from it as the user gives them.
static void webcam_training(const std::string& person, const cv::Mat& normal, const cv::Mat& happy, int seed,
                            frame_set* set, webcam_walk* walk)
{
    set->name = person;
    webcam_walk_start(walk, name_seed(person, seed));
    for (int i = 0; i < TRAIN_FRAMES; i++)
        set->train_neutral.push_back(next_webcam_frame(walk, normal, false));
    for (int i = 0; i < TRAIN_FRAMES; i++)
        set->train_smile.push_back(next_webcam_frame(walk, happy, true));
}

// Webcam protocol: one moving sequence; training as the user does it, then
// stretches of neutral (each frontal-light neutral photograph in turn) and smiling frames.
static frame_set webcam_frames(const std::string& dir, const std::string& person, const cv::Mat& normal,
                               const cv::Mat& happy, int seed)
{
    frame_set set;
    webcam_walk walk;
    webcam_training(person, normal, happy, seed, &set, &walk);
    std::vector<cv::Mat> neutrals = neutral_test_photos(dir, person);
    for (int stretch = 0; stretch < WEBCAM_STRETCHES; stretch++) {
        bool smiling = stretch % 2 == 1;
        const cv::Mat& still = smiling ? happy : neutrals[size_t(stretch / 2) % neutrals.size()];
        for (int i = 0; i < WEBCAM_STRETCH_FRAMES; i++)
            set.test.push_back(next_webcam_frame(&walk, still, smiling));
    }
    return set;
}

// A still and where its face is.
struct measured_still {
    cv::Mat bgr;
    still_face face;
};

// The still's face from dlib's landmarks; false when dlib finds none.
static bool measure_still(const cv::Mat& bgr, measured_still* still)
{
    std::vector<cv::Point2d> points;
    if (!measure_face_points(bgr, &points))
        return false;
    still->bgr = bgr;
    still->face.centre = landmarks_centre(points);
    still->face.mouth.assign(points.begin() + 48, points.end());
    return true;
}

// The steps a head-move protocol shows after training.
static std::vector<head_step> protocol_steps(protocol which)
{
    if (which == PROTOCOL_TILT_GRADUAL)
        return gradual_tilt_steps(TILT_PEAK, TILT_STEP, TILT_CYCLES, WEBCAM_STRETCH_FRAMES);
    if (which == PROTOCOL_TILT_SHOWN)
        return shown_tilted_steps(std::vector<double>(std::begin(SHOWN_ROLLS), std::end(SHOWN_ROLLS)),
                                  SHOWN_GAP_FRAMES, WEBCAM_STRETCH_FRAMES);
    return lean_in_steps(std::vector<double>(std::begin(LEAN_SCALES), std::end(LEAN_SCALES)), LEAN_RAMP,
                         WEBCAM_STRETCH_FRAMES);
}

static std::vector<std::string> band_names(protocol which)
{
    if (which == PROTOCOL_TILT_GRADUAL || which == PROTOCOL_TILT_SHOWN)
        return std::vector<std::string>(std::begin(TILT_BAND_NAMES), std::end(TILT_BAND_NAMES));
    if (which == PROTOCOL_LEAN)
        return std::vector<std::string>(std::begin(LEAN_BAND_NAMES), std::end(LEAN_BAND_NAMES));
    return {""};
}

// Head-move protocols: trained upright on the webcam protocol's own training
// frames, then the walk goes on with the head moved as `steps` say, each neutral
// stretch from the next frontal-light neutral photograph. False, with a line,
// when dlib finds no face to move in the photographs.
static bool head_move_frames(const std::string& dir, const std::string& person, const cv::Mat& normal,
                             const cv::Mat& happy, const std::vector<head_step>& steps, int seed, frame_set* set)
{
    measured_still smiling, fallback;
    std::vector<measured_still> neutrals;
    if (!measure_still(normal, &fallback) && !measure_still(happy, &fallback)) {
        std::fprintf(stderr, "accuracy-report: dlib finds no face in %s/%s; left out of the head-move protocols\n",
                     dir.c_str(), person.c_str());
        return false;
    }
    if (!measure_still(happy, &smiling))
        smiling = {happy, fallback.face};
    for (const cv::Mat& photo : neutral_test_photos(dir, person)) {
        neutrals.push_back({photo, fallback.face});
        measure_still(photo, &neutrals.back());
    }

    webcam_walk walk;
    webcam_training(person, normal, happy, seed, set, &walk);
    const cv::Size frame_size(WEBCAM_WIDTH, WEBCAM_HEIGHT);
    const cv::Mat room = room_background(frame_size, name_seed(person, seed));
    size_t neutral_stretches = 0;
    bool was_smiling = true;
    for (const head_step& step : steps) {
        webcam_pose pose = webcam_walk_step(&walk);
        cv::Mat frame;
        if (step.away) {
            frame = room.clone();
            webcam_camera_effects(&frame, pose, &walk.noise_rng);
        } else {
            neutral_stretches += !step.smiling && was_smiling;
            was_smiling = step.smiling;
            const measured_still& still = step.smiling ? smiling : neutrals[(neutral_stretches - 1) % neutrals.size()];
            cv::Matx23d transform = head_move_transform(still.face, step.move, pose, frame_size, MOUTH_MARGIN);
            frame = head_move_frame(still.bgr, transform, &walk, pose);
        }
        set->test.push_back({frame, step.smiling, step.band});
    }
    return true;
}

// Frame steps so far, all people together: the key handler's clock runs on them
// at 30 a second, so the presses between trainings are as far apart as a user's.
static long long steps_taken = 0;

// A fresh start of the program, as if it had just been launched for this person.
static void reset_program()
{
    restart_training();
    offset_x = offset_y = 0;
    mouth_feature = 0;
    fdlib_reset();
    // A new person sits down: a second passes on the key clock, so the first press
    // is never taken for a bounce of the last person's third.
    steps_taken += 30;
}


static long long steps_clock_ms()
{
    return steps_taken * 1000 / 30;
}

// A press of space as a user makes it: down, then up.
static void tap_space()
{
    handle_key(' ', 0, 0);
    handle_key_up(' ', 0, 0);
}

static verdict step_verdict()
{
    steps_taken++;
    mouth_feature = NO_FEATURE;
    process_frame();
    if (mouth_feature == NO_FEATURE)
        return NO_VERDICT;
    // The verdict the frame step bound its picture for, named where it was bound.
    if (bound_verdict == VERDICT_SMILE)
        return SAID_SMILE;
    if (bound_verdict == VERDICT_FROWN)
        return SAID_NEUTRAL;
    return NO_VERDICT;
}

// The user's protocol through the real key handler and frame step, frames in order.
static std::vector<score> run_ours(const frame_set& set, size_t bands, unsigned* neutral_trained,
                                   unsigned* smile_trained, unsigned* misjudged)
{
    reset_program();
    auto source = std::make_unique<memory_source>();
    for (const auto* list : {&set.train_neutral, &set.train_smile, &set.test})
        for (const labelled_frame& frame : *list)
            source->frames.push_back(frame.bgr);
    capture_use_source(capture_window, std::move(source));

    key_clock_ms = steps_clock_ms;
    tap_space();
    for (size_t i = 0; i < set.train_neutral.size(); i++)
        step_verdict();
    tap_space();
    for (size_t i = 0; i < set.train_smile.size(); i++)
        step_verdict();
    // The press checks the training; the program's line, which tells a user at the
    // window to train again, is kept back: the report says which training it was.
    std::fflush(stderr);
    const int saved_stderr = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDERR_FILENO);
    close(nowhere);
    tap_space();
    std::fflush(stderr);
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
    if (!training_took()) {
        // The window then says so in place of the verdicts; the report goes on with
        // this training's verdicts as a user does with one more press, a second on.
        steps_taken += 30;
        tap_space();
        progress_end();
        std::fprintf(stderr,
                     "accuracy-report: %s: the training cannot tell a smile: %u of its %u frames lie nearer the "
                     "other class's mean (neutral %d, smile %d); scored as trained\n",
                     set.trained_on.c_str(), training_frames_misjudged(), neutral_count + smile_count, neutral_mean,
                     smile_mean);
    }
    *neutral_trained = neutral_count;
    *smile_trained = smile_count;
    *misjudged = training_frames_misjudged();
    std::vector<score> result(bands);
    for (const labelled_frame& frame : set.test) {
        verdict said = step_verdict();
        if (frame.band != NOT_COUNTED)
            add_verdict(&result[size_t(frame.band)], frame.smiling, said);
    }
    return result;
}

static std::vector<score> run_peer(const frame_set& set, size_t bands, opencv_peer* peer)
{
    std::vector<score> result(bands);
    for (const labelled_frame& frame : set.test) {
        if (frame.band == NOT_COUNTED)
            continue;
        peer_verdict said = opencv_peer_verdict(peer, frame.bgr);
        add_verdict(&result[size_t(frame.band)], frame.smiling,
                    said == PEER_SMILE ? SAID_SMILE : said == PEER_NEUTRAL ? SAID_NEUTRAL : NO_VERDICT);
    }
    return result;
}

static void add_scores(std::vector<score>* into, const std::vector<score>& bands)
{
    for (size_t b = 0; b < bands.size(); b++)
        add_score(&(*into)[b], bands[b]);
}

// All bands together, for a line per person.
static score sum_of(const std::vector<score>& bands)
{
    score total;
    for (const score& s : bands)
        add_score(&total, s);
    return total;
}

static void print_person(const char* who, const std::string& what, const score& s)
{
    std::printf("  %-40s smile %3d/%-3d neutral %3d/%-3d no verdict %3d  balanced %.3f\n",
                (std::string(who) + " " + what).c_str(), s.smile_hits, s.smile_total, s.neutral_hits,
                s.neutral_total, s.no_verdict, balanced(s));
}

static std::string ours_name(const options& opt, size_t cascade)
{
    return opt.cascades.size() > 1 ? "ours " + base_name(opt.cascades[cascade]) : "ours";
}

// Scores one prepared person for every cascade and the peer, into the rows.
static void score_person(const options& opt, const frame_set& set, opencv_peer* peer, summary_row* rows)
{
    for (size_t c = 0; c < opt.cascades.size(); c++) {
        if (opt.cascades.size() > 1)
            fdlib_use_cascade(opt.cascades[c].c_str());
        unsigned neutral_trained = 0, smile_trained = 0, misjudged = 0;
        std::vector<score> s = run_ours(set, rows[c].bands.size(), &neutral_trained, &smile_trained, &misjudged);
        add_scores(&rows[c].bands, s);
        if (opt.verbose) {
            char what[112];
            std::snprintf(what, sizeof what, "%s (trained %u/%u, %u misjudged)", set.name.c_str(), neutral_trained,
                          smile_trained, misjudged);
            print_person(ours_name(opt, c).c_str(), what, sum_of(s));
        }
    }
    summary_row& peer_row = rows[opt.cascades.size()];
    std::vector<score> s = run_peer(set, peer_row.bands.size(), peer);
    add_scores(&peer_row.bands, s);
    if (opt.verbose)
        print_person("peer", set.name, sum_of(s));
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// About how many frames a protocol makes and plays per person, to tell the time left.
static double protocol_work(protocol which)
{
    if (which == PROTOCOL_STILL)
        return 2 * TRAIN_FRAMES + 2 * COPIES_PER_PHOTO * 4;
    if (which == PROTOCOL_WEBCAM)
        return 2 * TRAIN_FRAMES + WEBCAM_STRETCHES * WEBCAM_STRETCH_FRAMES;
    if (which == PROTOCOL_STEADY)
        return 2.0 * (STEADY_STILL_STEPS + STEADY_NOISY_FRAMES);
    return 2 * TRAIN_FRAMES + double(protocol_steps(which).size());
}

static void print_head_move_notes(const options& opt)
{
    if (opt.run[PROTOCOL_TILT_GRADUAL] || opt.run[PROTOCOL_TILT_SHOWN])
        std::printf("tilt: trained upright on the webcam protocol's training frames; then the head rolls about its "
                    "face centre (dlib landmarks' mean), on top of the webcam walk's own +-%.0f deg; bands by the "
                    "head's roll either way\n",
                    WEBCAM_TURN_REACH);
    if (opt.run[PROTOCOL_TILT_GRADUAL])
        std::printf("  tilt-gradual: %d times 0 -> +%.0f -> 0 -> -%.0f -> 0 at %.0f deg a frame, stretches of %d "
                    "frames alternating neutral and smiling\n",
                    TILT_CYCLES, TILT_PEAK, TILT_PEAK, TILT_STEP, WEBCAM_STRETCH_FRAMES);
    if (opt.run[PROTOCOL_TILT_SHOWN]) {
        std::printf("  tilt-shown: %d frames of an empty room, then the face already tilted by", SHOWN_GAP_FRAMES);
        for (double roll : SHOWN_ROLLS)
            std::printf(" %+.0f", roll);
        std::printf(" deg in turn, %d neutral and %d smiling frames each\n", WEBCAM_STRETCH_FRAMES,
                    WEBCAM_STRETCH_FRAMES);
    }
    if (opt.run[PROTOCOL_LEAN]) {
        std::printf("lean: trained at the photographed size; then the face grows about its centre through");
        for (double scale : LEAN_SCALES)
            std::printf(" %.1fx", scale);
        std::printf(" and back (%.2f a frame, not counted while it changes), %d neutral and %d smiling frames at "
                    "each; moved as little as keeps the mouth %.0f px inside the frame\n",
                    LEAN_RAMP, WEBCAM_STRETCH_FRAMES, WEBCAM_STRETCH_FRAMES, MOUTH_MARGIN);
    }
    std::fflush(stdout);
}

// The steady protocol's figures for a set: per face, how many different boxes
// (x, y, size, roll) it got, and on the noisy frames how far the feature moved
// (its span, and how many of the consecutive pairs differ), beside the same for
// the first frame's box held on every frame: what the picture's noise alone does.
struct steadiness {
    int faces = 0;
    long still_boxes = 0, noisy_boxes = 0;
    int most_still_boxes = 0, most_noisy_boxes = 0;
    long span = 0, changes = 0, held_span = 0, held_changes = 0;
    int most_changes = 0;
    long no_feature = 0;  // frames of either kind without one face and a feature
};

// A face as the frame step measures it: its position, size and the roll its bands
// are laid at (none below the turned bands' start, where the roll changes nothing).
struct steady_box {
    int32_t x, y, size, roll;
    bool operator==(const steady_box& o) const
    {
        return x == o.x && y == o.y && size == o.size && bands_laid_roll(roll) == bands_laid_roll(o.roll);
    }
};

// Hands the capture window the same frames again and again, one per grab.
struct repeating_source : frame_source {
    cv::Mat frame;
    size_t left = 0;
    bool read_frame(cv::Mat* bgr) override
    {
        if (left == 0)
            return false;
        left--;
        frame.copyTo(*bgr);
        return true;
    }
    double frames_per_second() const override { return 0.0; }
    bool at_end() const override { return left == 0; }
};

// One frame step on the frame the source hands over; false when it gave no feature.
static bool steady_step(steady_box* box, int32_t* feature)
{
    steps_taken++;
    mouth_feature = NO_FEATURE;
    process_frame();
    if (mouth_feature == NO_FEATURE || fdlib_getndetections() != 1)
        return false;
    *box = {face_x[0], face_y[0], face_size[0], face_roll[0]};
    *feature = mouth_feature;
    return true;
}

static int distinct_boxes(const std::vector<steady_box>& boxes)
{
    std::vector<steady_box> seen;
    for (const steady_box& b : boxes)
        if (std::find(seen.begin(), seen.end(), b) == seen.end())
            seen.push_back(b);
    return int(seen.size());
}

// The largest minus the smallest, and how many neighbours differ.
static void feature_moves(const std::vector<int32_t>& features, long* span, int* changes)
{
    *span = 0;
    *changes = 0;
    if (features.empty())
        return;
    *span = *std::max_element(features.begin(), features.end()) - *std::min_element(features.begin(), features.end());
    for (size_t i = 1; i < features.size(); i++)
        *changes += features[i] != features[i - 1];
}

// The grey frame as the frame step makes it: rows bottom-up.
static std::vector<uint8_t> bottom_up_grey(const cv::Mat& bgr)
{
    std::vector<uint8_t> grey(bgr.total());
    for (int r = 0; r < bgr.rows; r++)
        for (int c = 0; c < bgr.cols; c++) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(bgr.rows - 1 - r, c);
            grey[size_t(r) * bgr.cols + c] = grey_level(p[2], p[1], p[0]);
        }
    return grey;
}

// A still camera on the photograph: the boxes its face gets over many identical frames.
static int still_camera_boxes(const cv::Mat& photo, long* no_feature)
{
    reset_program();
    auto source = std::make_unique<repeating_source>();
    source->frame = photo;
    source->left = STEADY_STILL_STEPS;
    capture_use_source(capture_window, std::move(source));
    std::vector<steady_box> boxes;
    for (int i = 0; i < STEADY_STILL_STEPS; i++) {
        steady_box box;
        int32_t feature;
        if (steady_step(&box, &feature))
            boxes.push_back(box);
        else
            (*no_feature)++;
    }
    return distinct_boxes(boxes);
}

// The photograph as a face sitting still: noisy frames, measured by the frame
// step and at the first frame's box held.
static void still_face_moves(const cv::Mat& photo, uint64_t seed, steadiness* into)
{
    cv::RNG rng(seed);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < STEADY_NOISY_FRAMES; i++) {
        cv::Mat noise(photo.size(), CV_16SC3), wide, noisy;
        rng.fill(noise, cv::RNG::NORMAL, 0, STEADY_NOISE_SIGMA);
        photo.convertTo(wide, CV_16SC3);
        wide += noise;
        wide.convertTo(noisy, CV_8UC3);
        frames.push_back(noisy);
    }
    reset_program();
    auto source = std::make_unique<memory_source>();
    source->frames = frames;
    capture_use_source(capture_window, std::move(source));
    std::vector<steady_box> boxes;
    std::vector<int32_t> features, held;
    for (const cv::Mat& frame : frames) {
        steady_box box;
        int32_t feature;
        if (!steady_step(&box, &feature)) {
            into->no_feature++;
            continue;
        }
        boxes.push_back(box);
        features.push_back(feature);
        const steady_box& first = boxes.front();
        int32_t at_first;
        if (measure_laid_mouth_feature(bottom_up_grey(frame).data(), frame.cols, frame.rows, first.x, first.y,
                                       first.size, first.roll, &at_first))
            held.push_back(at_first);
    }
    const int count = distinct_boxes(boxes);
    into->noisy_boxes += count;
    into->most_noisy_boxes = std::max(into->most_noisy_boxes, count);
    long span, held_span;
    int changes, held_changes;
    feature_moves(features, &span, &changes);
    feature_moves(held, &held_span, &held_changes);
    into->span += span;
    into->changes += changes;
    into->most_changes = std::max(into->most_changes, changes);
    into->held_span += held_span;
    into->held_changes += held_changes;
}

// The steady protocol over the chosen people of a set; false when a photograph cannot be read.
static bool run_steady(const options& opt, const std::string& dir, const std::vector<std::string>& people,
                       steadiness* into)
{
    for (const std::string& person : people) {
        for (const char* condition : STEADY_PHOTOS) {
            cv::Mat photo = read_photo(dir, person, condition);
            if (photo.empty()) {
                std::fprintf(stderr, "accuracy-report: cannot read %s/%s.%s.png\n", dir.c_str(), person.c_str(),
                             condition);
                return false;
            }
            photo = to_camera_frame(photo);
            const int still = still_camera_boxes(photo, &into->no_feature);
            into->still_boxes += still;
            into->most_still_boxes = std::max(into->most_still_boxes, still);
            const steadiness before = *into;
            still_face_moves(photo, name_seed(person + "." + condition, opt.seed), into);
            into->faces++;
            if (opt.verbose)
                std::printf("  steady %s.%s: %d boxes as a still camera; noisy: %ld boxes, span %ld, %ld changes "
                            "(held box: span %ld, %ld changes)\n",
                            person.c_str(), condition, still, into->noisy_boxes - before.noisy_boxes,
                            into->span - before.span, into->changes - before.changes,
                            into->held_span - before.held_span, into->held_changes - before.held_changes);
        }
        progress_advance(2.0 * (STEADY_STILL_STEPS + STEADY_NOISY_FRAMES),
                         (base_name(dir) + " steady").c_str());
    }
    return true;
}

// The steady protocol's table: a line per set, means per face (worst in brackets).
static void print_steadiness(const std::vector<std::pair<std::string, steadiness>>& sets)
{
    std::printf("steady: no training; each person's normal and happy photograph as a still camera (%d identical "
                "frames) and as %d frames of Gaussian noise (sigma %.0f per channel); boxes per face, and on the "
                "noisy frames the feature's span and its changes in %d, for ours and at the first frame's box held\n",
                STEADY_STILL_STEPS, STEADY_NOISY_FRAMES, STEADY_NOISE_SIGMA, STEADY_NOISY_FRAMES - 1);
    std::printf("%-18s %-8s %-4s %5s %12s %12s %6s %11s %9s %12s %10s\n", "set", "protocol", "who", "faces",
                "still_boxes", "noisy_boxes", "span", "changes", "held_span", "held_changes", "no_feature");
    for (const auto& [set, s] : sets) {
        const double n = std::max(1, s.faces);
        char still[24], noisy[24], changes[24];
        std::snprintf(still, sizeof still, "%.3f(%d)", s.still_boxes / n, s.most_still_boxes);
        std::snprintf(noisy, sizeof noisy, "%.3f(%d)", s.noisy_boxes / n, s.most_noisy_boxes);
        std::snprintf(changes, sizeof changes, "%.3f(%d)", s.changes / n, s.most_changes);
        std::printf("%-18s %-8s %-4s %5d %12s %12s %6.3f %11s %9.3f %12.3f %10ld\n", set.c_str(), "steady", "ours",
                    s.faces, still, noisy, s.span / n, changes, s.held_span / n, s.held_changes / n, s.no_feature);
    }
}

// Runs one protocol over the chosen people of a set; false when a photograph cannot be read.
static bool run_set_protocol(const options& opt, const std::string& dir, const std::vector<std::string>& people,
                             protocol which, opencv_peer* peer, std::vector<summary_row>* summary)
{
    const char* protocol_name = PROTOCOL_NAMES[which];
    const bool head_moves = which != PROTOCOL_STILL && which != PROTOCOL_WEBCAM;
    const std::vector<head_step> steps = head_moves ? protocol_steps(which) : std::vector<head_step>();
    auto start = std::chrono::steady_clock::now();
    std::vector<summary_row> rows(opt.cascades.size() + 1);
    for (size_t c = 0; c <= opt.cascades.size(); c++)
        rows[c] = {base_name(dir), protocol_name, c < opt.cascades.size() ? ours_name(opt, c) : "peer",
                   std::vector<score>(band_names(which).size()), 0, 0.0};
    if (opt.verbose)
        std::printf("%s, %s protocol\n", base_name(dir).c_str(), protocol_name);
    for (const std::string& person : people) {
        cv::Mat normal = read_photo(dir, person, "normal"), happy = read_photo(dir, person, "happy");
        if (normal.empty() || happy.empty()) {
            std::fprintf(stderr, "accuracy-report: cannot read %s/%s.%s.png\n", dir.c_str(), person.c_str(),
                         normal.empty() ? "normal" : "happy");
            return false;
        }
        normal = to_camera_frame(normal);
        happy = to_camera_frame(happy);
        frame_set set;
        bool made = true;
        if (which == PROTOCOL_STILL)
            set = still_frames(dir, person, normal, happy, opt.seed);
        else if (which == PROTOCOL_WEBCAM)
            set = webcam_frames(dir, person, normal, happy, opt.seed);
        else
            made = head_move_frames(dir, person, normal, happy, steps, opt.seed, &set);
        if (made) {
            set.trained_on = base_name(dir) + " " + person + ", " + protocol_name + " protocol";
            score_person(opt, set, peer, rows.data());
            for (summary_row& row : rows)
                row.people++;
        }
        progress_advance(protocol_work(which), (base_name(dir) + " " + protocol_name).c_str());
    }
    double seconds = seconds_since(start);
    for (summary_row& row : rows) {
        row.seconds = seconds;
        summary->push_back(row);
    }
    return true;
}

// "hits/total (share%)" of the frames without a verdict.
static std::string no_verdict_text(const score& s)
{
    int frames = s.smile_total + s.neutral_total;
    char none[32];
    std::snprintf(none, sizeof none, "%d/%d (%.1f%%)", s.no_verdict, frames, frames ? 100.0 * s.no_verdict / frames : 0.0);
    return none;
}

static void print_summary(const std::vector<summary_row>& rows)
{
    std::printf("%-18s %-8s %-34s %6s %5s %9s %9s %-16s %7s\n", "set", "protocol", "who", "people", "bal.",
                "smile", "neutral", "no verdict", "seconds");
    for (const summary_row& row : rows) {
        if (row.bands.size() != 1)
            continue;
        const score& s = row.bands[0];
        char smile[24], neutral[24];
        std::snprintf(smile, sizeof smile, "%d/%d", s.smile_hits, s.smile_total);
        std::snprintf(neutral, sizeof neutral, "%d/%d", s.neutral_hits, s.neutral_total);
        std::printf("%-18s %-8s %-34s %6d %5.3f %9s %9s %-16s %7.1f\n", row.set.c_str(), row.protocol.c_str(),
                    row.who.c_str(), row.people, balanced(s), smile, neutral, no_verdict_text(s).c_str(),
                    row.seconds);
    }
}

// The head-move protocols, a line per band: the tilt in degrees either way, or
// the size against training.
static void print_band_summary(const std::vector<summary_row>& rows)
{
    std::printf("%-18s %-12s %-6s %-34s %6s %5s %-18s %7s\n", "set", "protocol", "band", "who", "people", "bal.",
                "no verdict", "seconds");
    for (const summary_row& row : rows) {
        if (row.bands.size() == 1)
            continue;
        protocol which = PROTOCOL_STILL;
        for (int p = 0; p < PROTOCOLS; p++)
            if (row.protocol == PROTOCOL_NAMES[p])
                which = protocol(p);
        std::vector<std::string> names = band_names(which);
        for (size_t b = 0; b < row.bands.size(); b++) {
            const score& s = row.bands[b];
            if (s.smile_total + s.neutral_total == 0)
                continue;
            std::printf("%-18s %-12s %-6s %-34s %6d %5.3f %-18s %7.1f\n", row.set.c_str(), row.protocol.c_str(),
                        names[b].c_str(), row.who.c_str(), row.people, balanced(s), no_verdict_text(s).c_str(),
                        row.seconds);
        }
    }
}

// Sets the protocols a comma-separated list names; false on an unknown name.
static bool parse_protocols(const std::string& list, bool run[PROTOCOLS])
{
    std::fill(run, run + PROTOCOLS, false);
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        bool known = false;
        for (int p = 0; p < PROTOCOLS; p++) {
            bool named = name == PROTOCOL_NAMES[p] || (name == "all" && p != PROTOCOL_STEADY) ||
                         (name == "both" && (p == PROTOCOL_STILL || p == PROTOCOL_WEBCAM)) ||
                         (name == "tilt" && (p == PROTOCOL_TILT_GRADUAL || p == PROTOCOL_TILT_SHOWN));
            run[p] = run[p] || named;
            known = known || named;
        }
        if (!known)
            return false;
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return true;
}

// A command line it cannot run: one line for the reason, a pointer to --help, status 2.
static void usage_error(const std::string& reason)
{
    std::fprintf(stderr, "accuracy-report: %s\nTry 'accuracy-report --help' for more information.\n",
                 reason.c_str());
    std::exit(2);
}

static options parse_options(int argc, char** argv)
{
    options opt;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            usage(stdout, 0);
        if (arg == "--verbose") {
            opt.verbose = true;
            continue;
        }
        const bool takes_value = arg == "--cascade" || arg == "--frames" || arg == "--faces-dev" || arg == "--seed" ||
                                 arg == "--people" || arg == "--protocol";
        if (!takes_value)
            usage_error((arg[0] == '-' ? "unknown option '" : "unexpected argument '") + arg + "'");
        if (i + 1 >= argc)
            usage_error("missing value after " + arg);
        const char* value = argv[++i];
        bool good = true;
        if (arg == "--cascade")
            opt.cascades.push_back(value);
        else if (arg == "--frames")
            opt.frames_dir = value;
        else if (arg == "--faces-dev")
            opt.set_dirs.push_back(value);
        else if (arg == "--seed") {
            char* end = nullptr;
            long seed = std::strtol(value, &end, 10);
            good = end != value && *end == '\0' && seed >= 0 && seed <= INT_MAX;
            opt.seed = int(seed);
        } else if (arg == "--people")
            good = parse_people_choice(value, &opt.people);
        else
            good = parse_protocols(value, opt.run);
        if (!good)
            usage_error("bad value '" + std::string(value) + "' after " + arg);
    }
    if (opt.frames_dir.empty() && opt.set_dirs.empty())
        usage_error("no --faces-dev DIR or --frames DIR: the photographs to train and score on");
    if (!opt.frames_dir.empty() && !opt.set_dirs.empty())
        usage_error("--frames and --faces-dev together: one or the other");
    if (opt.cascades.empty())
        opt.cascades.push_back(fdlib_default_cascade);
    return opt;
}

// Every cascade named must load: a run on one that does not would score nothing.
static bool cascades_load(const std::vector<std::string>& cascades)
{
    for (const std::string& file : cascades) {
        cv::CascadeClassifier probe;
        cv::utils::logging::LogLevel level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        bool loaded = false;
        try {
            loaded = probe.load(file);
        } catch (const cv::Exception&) {
        }
        cv::utils::logging::setLogLevel(level);
        if (!loaded) {
            std::fprintf(stderr, "accuracy-report: cannot load cascade %s\n", file.c_str());
            return false;
        }
    }
    return true;
}

// The scene as the program sets it up, its console line (the frame size) left out;
// `first_frame` is what the capture connects to first.
static void open_scene(int* argc, char** argv, const std::string& first_frame)
{
    glutInit(argc, argv);
    setenv("SMILE_CAMERA", first_frame.c_str(), 1);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(540, 480);
    glutCreateWindow("accuracy-report");
    check_leaks_before_driver_unloads();
    std::fflush(stdout);
    int saved_stdout = dup(STDOUT_FILENO);
    int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDOUT_FILENO);
    close(nowhere);
    init_scene();
    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    capture_set_pacing(capture_window, false);
}

static int run_frames_dir(const options& opt, const frame_set& set, opencv_peer* peer)
{
    std::vector<summary_row> rows(opt.cascades.size() + 1);
    for (size_t c = 0; c <= opt.cascades.size(); c++)
        rows[c] = {base_name(opt.frames_dir), "frames", c < opt.cascades.size() ? ours_name(opt, c) : "peer",
                   std::vector<score>(1), 1, 0.0};
    auto start = std::chrono::steady_clock::now();
    score_person(opt, set, peer, rows.data());
    for (summary_row& row : rows)
        row.seconds = seconds_since(start);
    print_summary(rows);
    return 0;
}

int main(int argc, char** argv)
{
    // Closed standard streams are opened on /dev/null before any file is opened.
    open_closed_standard_streams();
    // Output that could not be written ends the tool with status 1, not in silence.
    fail_at_exit_when_output_lost("accuracy-report", stdout);
    options opt = parse_options(argc, argv);
    quiet_capture_libraries();  // process-wide, before any thread starts
    // One thread for OpenCV, as the program runs it; the peer runs on the same.
    cv::setNumThreads(1);
    if (!cascades_load(opt.cascades))
        return 1;
    opencv_peer peer;
    if (!opencv_peer_load(&peer, fdlib_haar_cascade_dir, "accuracy-report"))
        return 1;

    std::vector<std::vector<std::string>> chosen;
    for (const std::string& dir : opt.set_dirs) {
        std::vector<std::string> people;
        std::string error;
        if (!list_people(dir, &people, &error)) {
            std::fprintf(stderr, "accuracy-report: %s\n", error.c_str());
            return 1;
        }
        chosen.push_back(choose_people(people, opt.people));
        if (chosen.back().empty()) {
            std::fprintf(stderr, "accuracy-report: no %s people in %s\n", people_choice_name(opt.people), dir.c_str());
            return 1;
        }
    }

    // A folder of frames that cannot train and test fails before anything is printed.
    frame_set own_frames;
    if (!opt.frames_dir.empty()) {
        DIR* folder = opendir(opt.frames_dir.c_str());
        if (folder == nullptr) {
            std::fprintf(stderr, "accuracy-report: cannot read the folder %s: %s\n", opt.frames_dir.c_str(),
                         std::strerror(errno));
            return 1;
        }
        closedir(folder);
        if (sorted_images(opt.frames_dir).empty()) {
            std::fprintf(stderr, "accuracy-report: %s holds no pictures (.png, .jpg, .bmp or .pgm)\n",
                         opt.frames_dir.c_str());
            return 1;
        }
        std::string missing;
        if (!load_labelled_dir(opt.frames_dir, &own_frames, &missing)) {
            std::fprintf(stderr,
                         "accuracy-report: %s: %s. A frame whose name holds 'smile' is a smiling one, else one "
                         "whose name holds 'neutral' a neutral one, other names are left out; the first %d of "
                         "each class train, and at least one more frame tests\n",
                         opt.frames_dir.c_str(), missing.c_str(), TRAIN_FRAMES);
            return 1;
        }
    }
    std::string first = opt.frames_dir.empty() ? opt.set_dirs[0] + "/" + chosen[0][0] + ".normal.png"
                                               : opt.frames_dir + "/" + sorted_images(opt.frames_dir)[0];
    if (!ensure_display("accuracy-report"))
        return 1;
    open_scene(&argc, argv, first);
    fdlib_use_cascade(opt.cascades[0].c_str());

    std::printf("ours: the real frame step trained through the key handler (space, %d neutral frames, space, %d "
                "smiling frames, space), then one verdict per test frame; cascade %s\n",
                TRAIN_FRAMES, TRAIN_FRAMES, base_name(opt.cascades[0]).c_str());
    std::printf("peer: %s\n", OPENCV_PEER_CONFIGURATION);
    if (!opt.frames_dir.empty())
        return run_frames_dir(opt, own_frames, &peer);
    if (opt.run[PROTOCOL_TILT_GRADUAL] || opt.run[PROTOCOL_TILT_SHOWN] || opt.run[PROTOCOL_LEAN]) {
        if (!dlib_load_landmarks("accuracy-report"))
            return 1;
        print_head_move_notes(opt);
    }
    double work = 0;
    for (size_t s = 0; s < opt.set_dirs.size(); s++)
        for (int p = 0; p < PROTOCOLS; p++)
            work += opt.run[p] ? protocol_work(protocol(p)) * double(chosen[s].size()) : 0.0;
    progress_start("accuracy-report", work);

    std::vector<summary_row> summary;
    std::vector<std::pair<std::string, steadiness>> steady_sets;
    for (size_t s = 0; s < opt.set_dirs.size(); s++) {
        const std::string& dir = opt.set_dirs[s];
        std::printf("set %s: %zu people (%s), seed %d\n", dir.c_str(), chosen[s].size(), people_choice_name(opt.people),
                    opt.seed);
        std::string source = set_source_note(dir);
        if (!source.empty())
            std::printf("  source (its README): %s\n", source.c_str());
        std::fflush(stdout);
        for (int p = 0; p < PROTOCOLS; p++)
            if (opt.run[p] && p != PROTOCOL_STEADY && !run_set_protocol(opt, dir, chosen[s], protocol(p), &peer, &summary))
                return 1;
        if (opt.run[PROTOCOL_STEADY]) {
            steady_sets.push_back({base_name(dir), steadiness()});
            if (!run_steady(opt, dir, chosen[s], &steady_sets.back().second))
                return 1;
        }
    }
    progress_end();
    if (opt.run[PROTOCOL_STILL] || opt.run[PROTOCOL_WEBCAM])
        print_summary(summary);
    if (opt.run[PROTOCOL_TILT_GRADUAL] || opt.run[PROTOCOL_TILT_SHOWN] || opt.run[PROTOCOL_LEAN]) {
        if (opt.run[PROTOCOL_STILL] || opt.run[PROTOCOL_WEBCAM])
            std::printf("\n");
        print_band_summary(summary);
    }
    if (opt.run[PROTOCOL_STEADY]) {
        if (!summary.empty())
            std::printf("\n");
        print_steadiness(steady_sets);
    }
    return 0;
}

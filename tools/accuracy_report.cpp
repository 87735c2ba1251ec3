// accuracy-report: trains the real frame step as a user would (space, 20 neutral
// frames, space, 20 smiling frames, space) and scores the pictures it then shows
// on labelled test frames, beside the classic OpenCV smile pipeline on the same frames.
//
//   accuracy-report [--cascade FILE]... --frames DIR
//       DIR holds image files whose names (after links) say "neutral" or "smile";
//       in name order, the first 20 of each kind train, the others test.
//   accuracy-report [--cascade FILE]... --faces-dev DIR
//       DIR holds subjectNN.CONDITION.png photographs: per person, shifted noisy
//       copies of "normal" and "happy" train; copies of the frontal-light neutral
//       photographs and of "happy" test.
#include <GL/freeglut.h>
#include <dirent.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "analysis/frame_step.h"
#include "app/app_state.h"
#include "app/key_commands.h"
#include "platform/capture_driver.h"
#include "platform/face_detection.h"
#include "render/scene_setup.h"

enum { TRAIN_FRAMES = 20, FRAME_WIDTH = 320, FRAME_HEIGHT = 240, COPIES_PER_PHOTO = 5 };

static const int32_t NO_FEATURE = INT32_MIN;

enum verdict { NO_VERDICT, SAID_NEUTRAL, SAID_SMILE };

struct labelled_frame {
    cv::Mat bgr;
    bool smiling;
};

// One person's frames in the order the protocol shows them.
struct frame_set {
    std::string name;
    std::vector<labelled_frame> train_neutral, train_smile, test;
};

struct score {
    int smile_hits = 0, smile_total = 0, neutral_hits = 0, neutral_total = 0, no_verdict = 0;
    void add(bool smiling, verdict said)
    {
        if (said == NO_VERDICT)
            no_verdict++;
        if (smiling) {
            smile_total++;
            smile_hits += said == SAID_SMILE;
        } else {
            neutral_total++;
            neutral_hits += said == SAID_NEUTRAL;
        }
    }
    void add(const score& other)
    {
        smile_hits += other.smile_hits;
        smile_total += other.smile_total;
        neutral_hits += other.neutral_hits;
        neutral_total += other.neutral_total;
        no_verdict += other.no_verdict;
    }
    double balanced() const
    {
        double s = smile_total ? double(smile_hits) / smile_total : 0.0;
        double n = neutral_total ? double(neutral_hits) / neutral_total : 0.0;
        return (s + n) / 2.0;
    }
};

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

static void usage()
{
    std::fprintf(stderr, "usage: accuracy-report [--cascade FILE]... (--frames DIR | --faces-dev DIR)\n");
    std::exit(2);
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
    cv::copyMakeBorder(bgr(cv::Rect(0, 0, std::min(bgr.cols, int(FRAME_WIDTH)), std::min(bgr.rows, int(FRAME_HEIGHT)))),
                       out, 0, std::max(0, FRAME_HEIGHT - bgr.rows), 0, std::max(0, FRAME_WIDTH - bgr.cols),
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

static bool load_labelled_dir(const std::string& dir, frame_set* set)
{
    set->name = dir;
    for (const std::string& name : sorted_images(dir)) {
        std::string path = dir + "/" + name;
        char resolved[PATH_MAX];
        std::string label_name = realpath(path.c_str(), resolved) ? resolved : path;
        label_name = label_name.substr(label_name.rfind('/') + 1);
        bool smiling = label_name.find("smile") != std::string::npos;
        if (!smiling && label_name.find("neutral") == std::string::npos)
            continue;
        cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        if (picture.empty())
            continue;
        labelled_frame frame = {to_camera_frame(picture), smiling};
        std::vector<labelled_frame>& train = smiling ? set->train_smile : set->train_neutral;
        if (train.size() < TRAIN_FRAMES)
            train.push_back(frame);
        else
            set->test.push_back(frame);
    }
    return !set->train_neutral.empty() && !set->train_smile.empty() && !set->test.empty();
}

static std::vector<frame_set> load_faces_dev(const std::string& dir)
{
    static const char* const NEUTRAL_TESTS[] = {"normal", "noglasses", "sad", "sleepy"};
    std::vector<frame_set> sets;
    for (int person = 1; person <= 99; person++) {
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "%s/subject%02d.", dir.c_str(), person);
        cv::Mat normal = cv::imread(std::string(prefix) + "normal.png", cv::IMREAD_COLOR);
        cv::Mat happy = cv::imread(std::string(prefix) + "happy.png", cv::IMREAD_COLOR);
        if (normal.empty() || happy.empty())
            continue;
        frame_set set;
        set.name = std::string(prefix).substr(dir.size() + 1);
        set.name.pop_back();
        cv::RNG rng(1000 + person);
        normal = to_camera_frame(normal);
        happy = to_camera_frame(happy);
        for (int i = 0; i < TRAIN_FRAMES; i++) {
            set.train_neutral.push_back({jittered(normal, 2, &rng), false});
            set.train_smile.push_back({jittered(happy, 2, &rng), true});
        }
        std::vector<labelled_frame> neutral_tests;
        for (const char* condition : NEUTRAL_TESTS) {
            cv::Mat photo = cv::imread(std::string(prefix) + condition + ".png", cv::IMREAD_COLOR);
            if (photo.empty())
                continue;
            photo = to_camera_frame(photo);
            for (int i = 0; i < COPIES_PER_PHOTO; i++)
                neutral_tests.push_back({jittered(photo, 4, &rng), false});
        }
        // As many smiling test frames as neutral ones, interleaved.
        for (const labelled_frame& frame : neutral_tests) {
            set.test.push_back(frame);
            set.test.push_back({jittered(happy, 4, &rng), true});
        }
        sets.push_back(set);
    }
    return sets;
}

// A fresh start of the program's training, as if it had just been launched.
static void reset_training()
{
    training_phase = 0;
    neutral_count = smile_count = 0;
    neutral_total = neutral_mean = smile_total = smile_mean = 0;
    offset_x = offset_y = 0;
    mouth_feature = 0;
}

static verdict step_verdict()
{
    mouth_feature = NO_FEATURE;
    process_frame();
    if (mouth_feature == NO_FEATURE)
        return NO_VERDICT;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (GLuint(bound) == smile_texture)
        return SAID_SMILE;
    if (GLuint(bound) == frown_texture)
        return SAID_NEUTRAL;
    return NO_VERDICT;
}

// The user's protocol through the real key handler and frame step.
static score run_ours(const frame_set& set, unsigned* neutral_trained, unsigned* smile_trained)
{
    reset_training();
    auto source = std::make_unique<memory_source>();
    for (const auto* list : {&set.train_neutral, &set.train_smile, &set.test})
        for (const labelled_frame& frame : *list)
            source->frames.push_back(frame.bgr);
    capture_use_source(capture_window, std::move(source));

    handle_key(' ', 0, 0);
    for (size_t i = 0; i < set.train_neutral.size(); i++)
        step_verdict();
    handle_key(' ', 0, 0);
    for (size_t i = 0; i < set.train_smile.size(); i++)
        step_verdict();
    handle_key(' ', 0, 0);
    *neutral_trained = neutral_count;
    *smile_trained = smile_count;
    score result;
    for (const labelled_frame& frame : set.test)
        result.add(frame.smiling, step_verdict());
    return result;
}

// The classic pipeline: the largest frontal face, then the smile cascade in its lower half.
static verdict peer_verdict(const cv::Mat& bgr, cv::CascadeClassifier* faces, cv::CascadeClassifier* smiles)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> found;
    faces->detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(48, 48));
    if (found.empty())
        return NO_VERDICT;
    cv::Rect face = *std::max_element(found.begin(), found.end(),
                                      [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
    cv::Rect lower(face.x, face.y + face.height / 2, face.width, face.height - face.height / 2);
    std::vector<cv::Rect> smile_boxes;
    smiles->detectMultiScale(grey(lower), smile_boxes, 1.7, 22, 0, cv::Size(face.width / 4, face.height / 8));
    return smile_boxes.empty() ? SAID_NEUTRAL : SAID_SMILE;
}

static void print_score(const char* who, const std::string& what, const score& s)
{
    std::printf("  %-34s smile %3d/%-3d neutral %3d/%-3d no verdict %3d  balanced %.3f\n",
                (std::string(who) + " " + what).c_str(), s.smile_hits, s.smile_total, s.neutral_hits,
                s.neutral_total, s.no_verdict, s.balanced());
}

static std::string base_name(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    std::vector<std::string> cascades;
    std::string frames_dir, faces_dev_dir;
    for (int i = 1; i < argc; i++) {
        if (i + 1 >= argc)
            usage();
        if (std::strcmp(argv[i], "--cascade") == 0)
            cascades.push_back(argv[++i]);
        else if (std::strcmp(argv[i], "--frames") == 0)
            frames_dir = argv[++i];
        else if (std::strcmp(argv[i], "--faces-dev") == 0)
            faces_dev_dir = argv[++i];
        else
            usage();
    }
    if (frames_dir.empty() == faces_dev_dir.empty())
        usage();
    if (cascades.empty())
        cascades.push_back(fdlib_default_cascade);

    std::vector<frame_set> sets;
    if (!frames_dir.empty()) {
        frame_set set;
        if (!load_labelled_dir(frames_dir, &set)) {
            std::fprintf(stderr, "accuracy-report: %s holds no neutral, smile and test frames\n", frames_dir.c_str());
            return 1;
        }
        sets.push_back(set);
    } else {
        sets = load_faces_dev(faces_dev_dir);
        if (sets.empty()) {
            std::fprintf(stderr, "accuracy-report: no subjectNN.normal.png and .happy.png in %s\n",
                         faces_dev_dir.c_str());
            return 1;
        }
    }

    // The scene is set up as the program does it; its first frame is a training frame.
    std::string first = frames_dir.empty() ? faces_dev_dir + "/" + sets[0].name + ".normal.png" : frames_dir + "/" +
                                                                                                    sorted_images(frames_dir)[0];
    setenv("SMILE_CAMERA", first.c_str(), 1);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(540, 480);
    glutCreateWindow("accuracy-report");
    std::fflush(stdout);
    init_scene();
    capture_set_pacing(capture_window, false);

    cv::CascadeClassifier peer_faces(std::string(fdlib_haar_cascade_dir) + "/haarcascade_frontalface_default.xml");
    cv::CascadeClassifier peer_smiles(std::string(fdlib_haar_cascade_dir) + "/haarcascade_smile.xml");
    if (peer_faces.empty() || peer_smiles.empty()) {
        std::fprintf(stderr, "accuracy-report: cannot load the peer's cascades from %s\n", fdlib_haar_cascade_dir);
        return 1;
    }

    score peer_total;
    std::vector<score> peer_scores;
    for (const frame_set& set : sets) {
        score s;
        for (const labelled_frame& frame : set.test)
            s.add(frame.smiling, peer_verdict(frame.bgr, &peer_faces, &peer_smiles));
        peer_scores.push_back(s);
        peer_total.add(s);
    }

    std::printf("accuracy on %s (%zu sets)\n", frames_dir.empty() ? faces_dev_dir.c_str() : frames_dir.c_str(),
                sets.size());
    for (const std::string& cascade : cascades) {
        fdlib_use_cascade(cascade.c_str());
        std::printf("cascade %s\n", base_name(cascade).c_str());
        score total;
        for (size_t i = 0; i < sets.size(); i++) {
            unsigned neutral_trained = 0, smile_trained = 0;
            score s = run_ours(sets[i], &neutral_trained, &smile_trained);
            total.add(s);
            char what[96];
            std::snprintf(what, sizeof what, "%s (trained %u/%u)", base_name(sets[i].name).c_str(), neutral_trained,
                          smile_trained);
            print_score("ours", what, s);
        }
        if (sets.size() > 1)
            print_score("ours", "all", total);
    }
    std::printf("peer: haarcascade_frontalface_default + haarcascade_smile\n");
    for (size_t i = 0; i < sets.size(); i++)
        print_score("peer", base_name(sets[i].name), peer_scores[i]);
    if (sets.size() > 1)
        print_score("peer", "all", peer_total);
    return 0;
}

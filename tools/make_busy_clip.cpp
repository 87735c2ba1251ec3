// make-busy-clip: writes the busy-room sequence the busy-scene benchmark plays as
// numbered PNGs, for SMILE_CAMERA or tools/measure_cpu.sh --clip, and optionally
// an empty room of the same length (a still background, fresh noise each frame).
//
//   make-busy-clip [--empty] [--frames N] [--labels] OUT_DIR
//
// OUT_DIR/0000.png on; --labels also writes OUT_DIR/labels.csv (frame, shot,
// kind, frontal faces, faces entered, people turned away, people partly in view,
// how each face entered).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "protocol/busy_scene.h"
#include "platform/files/standard_streams.h"

// The benchmark's seeds, so the clip is the sequence it times.
static const uint64_t BUSY_SEED = 20261221, EMPTY_SEED = 20261222;

static const char USAGE[] =
    "usage: make-busy-clip [--empty] [--frames N] [--labels] OUT_DIR\n"
    "Writes the busy-room benchmark's clip as OUT_DIR/0000.png, 0001.png... (320 x 240,\n"
    "30 frames a second), made from the test portrait with fixed seeds.\n"
    "  --empty      a still empty room instead, fresh sensor noise in every frame\n"
    "  --frames N   how many frames, 1 to 9999 (default: the busy room's whole 66 s)\n"
    "  --labels     also OUT_DIR/labels.csv: per frame its shot and kind of shot, the frontal\n"
    "               faces in view, those that entered and how (the busy room only)\n"
    "  OUT_DIR      the folder to write, made if it is not there\n";

// A command line it cannot run: one line for the reason, a pointer to --help, status 2.
static int usage_error(const std::string& reason)
{
    std::fprintf(stderr, "make-busy-clip: %s\nTry 'make-busy-clip --help' for more information.\n", reason.c_str());
    return 2;
}

// Reports its own failure, so callers only have to stop.
static bool write_frame(const std::string& dir, int index, const cv::Mat& bgr)
{
    char name[32];
    // Zero padding makes the order of the names the order of the frames. The limit of 9999 on
    // --frames keeps the last index at 9998, still four digits.
    std::snprintf(name, sizeof name, "/%04d.png", index);
    if (cv::imwrite(dir + name, bgr))
        return true;
    std::fprintf(stderr, "make-busy-clip: cannot write %s%s\n", dir.c_str(), name);
    return false;
}

int main(int argc, char** argv)
{
    // Closed standard streams are opened on /dev/null before any file is opened.
    open_closed_standard_streams();
    // Output that could not be written ends the tool with status 1, not in silence.
    fail_at_exit_when_output_lost("make-busy-clip", stdout);
    bool empty = false, labels = false;
    int frames = BUSY_SCENE_FRAMES;
    std::string out;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (arg == "--empty") {
            empty = true;
        } else if (arg == "--labels") {
            labels = true;
        } else if (arg == "--frames") {
            if (i + 1 >= argc)
                return usage_error("missing value after --frames");
            char* end = nullptr;
            long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 9999)
                return usage_error("--frames '" + std::string(argv[i]) + "' is not a number of frames from 1 to 9999");
            frames = int(n);
        } else if (!arg.empty() && arg[0] == '-') {
            return usage_error("unknown option '" + arg + "'");
        } else if (!out.empty()) {
            return usage_error("unexpected argument '" + arg + "': one OUT_DIR");
        } else {
            out = arg;
        }
    }
    if (out.empty())
        return usage_error("no OUT_DIR: the folder to write the frames to");
    cv::Mat portrait = cv::imread(SMILE_FIXTURE_DIR "/astronaut.png", cv::IMREAD_COLOR);
    if (portrait.cols != BUSY_WIDTH || portrait.rows != BUSY_HEIGHT) {
        std::fprintf(stderr, "make-busy-clip: cannot read the %dx%d portrait in %s\n", BUSY_WIDTH, BUSY_HEIGHT,
                     SMILE_FIXTURE_DIR);
        return 1;
    }
    if (mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make-busy-clip: cannot make %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    if (empty) {
        std::vector<cv::Mat> room = make_empty_room(portrait, EMPTY_SEED, frames);
        for (int i = 0; i < frames; i++)
            if (!write_frame(out, i, room[size_t(i)]))
                return 1;
        std::printf("make-busy-clip: %d frames of an empty room in %s\n", frames, out.c_str());
        return 0;
    }
    std::vector<busy_frame> scene = make_busy_scene(portrait, BUSY_SEED, frames);
    FILE* csv = nullptr;
    if (labels) {
        std::string path = out + "/labels.csv";
        csv = std::fopen(path.c_str(), "w");
        if (csv == nullptr) {
            std::fprintf(stderr, "make-busy-clip: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        std::fprintf(csv, "frame,shot,kind,frontal_faces,entered,turned_away,partly_in_view,entrances\n");
    }
    for (int i = 0; i < frames; i++) {
        const busy_label& label = scene[size_t(i)].label;
        if (!write_frame(out, i, scene[size_t(i)].bgr))
            return 1;
        if (csv != nullptr) {
            std::string entrances;
            for (const busy_face& face : label.faces)
                if (face.entered)
                    entrances += std::string(entrances.empty() ? "" : ";") + BUSY_ENTRANCE_NAMES[face.entrance];
            std::fprintf(csv, "%d,%d,%s,%zu,%d,%d,%d,%s\n", i, label.shot, BUSY_SHOT_NAMES[label.kind],
                         label.faces.size(), label.entered, label.turned_away, label.partly_in_view, entrances.c_str());
        }
    }
    if (csv != nullptr)
        std::fclose(csv);
    std::printf("make-busy-clip: %d frames of the busy room in %s\n", frames, out.c_str());
    return 0;
}

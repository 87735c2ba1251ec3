// smile-replay: runs the real frame step over a capture source, one CSV row per
// step, with key presses delivered through the real key callbacks.
//
//   smile-replay [--source SRC] [--keys STEP:KEY,...] [--frames N] [--paced]
//   smile-replay --help
#include <GL/freeglut.h>
#include <opencv2/core/utility.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "face/face_detector.h"
#include "app/frame_step.h"
#include "state/app_state.h"
#include "app/key_commands.h"
#include "app/leak_check.h"
#include "platform/files/printable_name.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/library_logs.h"
#include "face/detector_controls.h"
#include "face/mouth_bands.h"
#include "render/scene_setup.h"
#include "protocol/own_display.h"
#include "platform/files/standard_streams.h"

static const char USAGE[] = "usage: smile-replay [--source SRC] [--keys STEP:KEY,...] [--frames N] [--paced]";

static const char HELP[] =
    "\n"
    "Runs the smile detector's real frame step over a capture source and prints one\n"
    "CSV row per step on standard output (the console lines go to standard error).\n"
    "\n"
    "Columns: step; frame, the number of the source frame the step worked on (0 is\n"
    "the one the set-up took), empty when no new frame came (a slow source, one that\n"
    "ended); width, height; faces, the faces found (empty when no search ran);\n"
    "face_x, face_y, face_size of the first; feature, the mouth feature (empty when\n"
    "none was measured); phase, neutral_count, neutral_mean, smile_count,\n"
    "smile_mean; picture, the picture shown; roll, the roll the bands were laid at.\n"
    "\n"
    "  --source SRC          the source, as for smile-detector --camera (default:\n"
    "                        SMILE_CAMERA, else the first camera)\n"
    "  --keys STEP:KEY,...   key presses before the given steps; KEY is space, f, esc,\n"
    "                        left, right, up, down or one character. Each is a tap\n"
    "                        (down, then up), timed at 30 steps a second: space\n"
    "                        presses closer than 15 steps count once\n"
    "  --frames N            run N steps (default: until a file source ends; a still\n"
    "                        picture never does)\n"
    "  --paced               wait for the source's frame rate, as the program does\n"
    "  -h, --help            this text\n"
    "\n"
    "It draws through GLUT on the X display DISPLAY names; when none answers, it starts\n"
    "a virtual one (Xvfb) of its own, which ends with it.\n";

// Marks mouth_feature before a step: no feature lies outside -255..255.
static const int32_t NO_FEATURE = INT32_MIN;

struct key_press {
    long step;
    bool special;  // through handle_special_key rather than handle_key
    int code;
};

struct replay_options {
    std::string source;
    bool has_source = false;
    std::vector<key_press> keys;
    long frames = -1;  // -1: until a file source ends
    bool paced = false;
};

static long steps_run = 0;
static long complete_steps = 0;
static std::chrono::steady_clock::time_point run_start;

// The source the capture driver connects to, as named (see choose_source).
static std::string chosen_name;

// A command line it cannot run: one line for the reason, a pointer to --help, status 2.
static void usage_error(const char* what, const char* detail)
{
    std::fprintf(stderr, "smile-replay: %s%s%s\nTry 'smile-replay --help' for more information.\n", what,
                 detail[0] ? " " : "", detail);
    std::exit(2);
}

// A right command line whose source does not open: the reason alone, status 1.
static void source_error()
{
    std::fprintf(stderr, "smile-replay: cannot open source '%s'\n", printable_name(chosen_name).c_str());
    std::exit(1);
}

// A whole non-negative decimal number, nothing before or after it.
static bool parse_count(const char* text, long* out)
{
    if (text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *out = value;
    return true;
}

static bool parse_key_name(const std::string& name, key_press* key)
{
    static const struct {
        const char* name;
        bool special;
        int code;
    } names[] = {
        {"space", false, ' '},           {"f", false, 'f'},
        {"esc", false, 27},              {"left", true, GLUT_KEY_LEFT},
        {"right", true, GLUT_KEY_RIGHT}, {"up", true, GLUT_KEY_UP},
        {"down", true, GLUT_KEY_DOWN},
    };
    for (const auto& entry : names) {
        if (name == entry.name) {
            key->special = entry.special;
            key->code = entry.code;
            return true;
        }
    }
    if (name.size() == 1) {
        key->special = false;
        key->code = (unsigned char)name[0];
        return true;
    }
    return false;
}

// "STEP:KEY,STEP:KEY,...": every entry must be whole; an empty list holds no key.
static void parse_key_list(const std::string& list, std::vector<key_press>* keys)
{
    if (list.empty())
        return;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t colon = entry.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == entry.size())
            usage_error("malformed key entry", ("'" + entry + "'").c_str());
        key_press key;
        if (!parse_count(entry.substr(0, colon).c_str(), &key.step))
            usage_error("bad step number in", ("'" + entry + "'").c_str());
        if (!parse_key_name(entry.substr(colon + 1), &key))
            usage_error("unknown key name", ("'" + entry.substr(colon + 1) + "'").c_str());
        keys->push_back(key);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

// --help is looked for before glutInit, so it needs no display.
static void answer_help(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--source") == 0 || std::strcmp(arg, "--keys") == 0 ||
            std::strcmp(arg, "--frames") == 0 || std::strcmp(arg, "-display") == 0 ||
            std::strcmp(arg, "-geometry") == 0) {
            i++;  // its value
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf("%s\n%s", USAGE, HELP);
            std::exit(0);
        }
    }
}

static replay_options parse_options(int argc, char** argv)
{
    replay_options options;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        bool has_value = i + 1 < argc;
        if (std::strcmp(arg, "--paced") == 0) {
            options.paced = true;
        } else if (std::strcmp(arg, "--source") == 0 || std::strcmp(arg, "--keys") == 0 ||
                   std::strcmp(arg, "--frames") == 0) {
            if (!has_value)
                usage_error("missing value after", arg);
            const char* value = argv[++i];
            if (std::strcmp(arg, "--source") == 0) {
                if (value[0] == '\0')
                    usage_error("empty source name", "");
                options.source = value;
                options.has_source = true;
            } else if (std::strcmp(arg, "--keys") == 0) {
                parse_key_list(value, &options.keys);
            } else if (!parse_count(value, &options.frames)) {
                usage_error("bad frame count", value);
            }
        } else {
            usage_error("unknown argument", arg);
        }
    }
    return options;
}

// The source the capture driver will connect to: --source goes in through
// SMILE_CAMERA, as a user would set it; it must open now or never. A FIFO can
// be read only once: it is not opened to be checked, which would take the
// writer's first frames (and end a writer that stops when its reader goes);
// the driver's connection tells instead (source_connected_or_exit).

static void choose_source(const replay_options& options)
{
    if (options.has_source)
        setenv("SMILE_CAMERA", options.source.c_str(), 1);
    const char* chosen = std::getenv("SMILE_CAMERA");
    chosen_name = (chosen != nullptr && chosen[0] != '\0') ? chosen : "0";
    struct stat status;
    if (stat(chosen_name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
        return;
    if (!open_frame_source(chosen_name))
        source_error();
}

static void source_connected_or_exit()
{
    if (!capture_source_connected(capture_window))
        source_error();
}

// The CSV rows; standard output is pointed at standard error once they have their
// own stream, so the program's console lines never land among them (the frame
// size line comes in a later step when the source is slow to give its first frame).
static FILE* csv = stdout;

static void keep_standard_output_for_rows()
{
    std::fflush(stdout);
    int rows_fd = dup(STDOUT_FILENO);
    FILE* rows = rows_fd >= 0 ? fdopen(rows_fd, "w") : nullptr;
    if (rows == nullptr) {
        std::perror("smile-replay");
        std::exit(1);
    }
    // Every row goes out whole as it is written: Esc, a signal or the sanitizer's
    // exit lose none.
    std::setvbuf(rows, nullptr, _IOLBF, 0);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    csv = rows;
}

static const char* bound_picture()
{
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const GLuint name = GLuint(bound);
    if (name == 0)
        return "none";
    if (name == video_texture)
        return "video";
    if (name == neutral_message_texture)
        return "neutral_message.bmp";
    if (name == smile_message_texture)
        return "smile_message.bmp";
    if (name == training_completed_texture)
        return "training_completed.bmp";
    if (name == frown_texture)
        return "frown.bmp";
    if (name == smile_texture)
        return "smile.bmp";
    if (name == taking_neutral_texture)
        return "taking_neutral.bmp";
    if (name == taking_smile_texture)
        return "taking_smile.bmp";
    if (name == training_failed_texture)
        return "training_failed.bmp";
    return "other";
}

static void print_summary()
{
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
    double rate = seconds > 0.0 ? double(steps_run) / seconds : 0.0;
    std::fprintf(stderr,
                 "smile-replay: %ld steps, %ld complete (one face and a mouth feature, trained or classified), "
                 "%.1f steps per second\n",
                 steps_run, complete_steps, rate);
}

// The key handler's clock counts steps at 30 a second, the sources' own rate
// (--paced or not), so a replay's presses are timed alike on every run.
static long long replay_clock_ms()
{
    return (long long)steps_run * 1000 / 30;
}

// Each press is a tap: the key goes down and up again before the step.
static void deliver_keys(const std::vector<key_press>& keys, long step)
{
    // Esc ends the process inside handle_key: what was written must be out by then.
    // Rows lost (a full disk, a reader gone) are said once; the replay then
    // ends with status 1, also through Esc.
    output_written(csv, "smile-replay", "standard output");
    for (const key_press& key : keys) {
        if (key.step != step)
            continue;
        if (key.special)
            handle_special_key(key.code, 0, 0);
        else {
            handle_key((unsigned char)key.code, 0, 0);
            handle_key_up((unsigned char)key.code, 0, 0);
        }
    }
}

static void run_step(long step)
{
    const int32_t earlier_feature = mouth_feature;
    const unsigned long earlier_detections = fdlib_counts().detections;
    const long earlier_frame = capture_frame_number(capture_window);
    mouth_feature = NO_FEATURE;
    process_frame();
    const long frame_number = capture_frame_number(capture_window);
    const bool has_feature = mouth_feature != NO_FEATURE;
    if (!has_feature)
        mouth_feature = earlier_feature;
    const bool detected = fdlib_counts().detections != earlier_detections;

    steps_run++;
    if (has_feature)
        complete_steps++;

    // The source frame the step worked on; empty when no new frame came.
    char frame[24] = "";
    if (frame_number != earlier_frame)
        std::snprintf(frame, sizeof frame, "%ld", frame_number);
    char faces[16] = "";
    char feature[16] = "";
    if (detected)
        std::snprintf(faces, sizeof faces, "%d", fdlib_getndetections());
    // The roll the bands were laid at, in degrees: 0 for frame rows.
    char roll[16] = "";
    if (has_feature) {
        std::snprintf(feature, sizeof feature, "%d", mouth_feature);
        std::snprintf(roll, sizeof roll, "%.1f", double(bands_laid_roll(face_roll[0])) / ROLL_TENTHS_PER_DEGREE);
    }
    std::fprintf(csv, "%ld,%s,%d,%d,%s,%d,%d,%d,%s,%d,%u,%d,%u,%d,%s,%s\n", step, frame, cmos_width, cmos_height, faces,
                 face_x[0], face_y[0], face_size[0], feature, training_phase, neutral_count, neutral_mean,
                 smile_count, smile_mean, bound_picture(), roll);
}

int main(int argc, char** argv)
{
    // Closed standard streams are opened on /dev/null before any file is opened.
    open_closed_standard_streams();
    // Output that could not be written ends the tool with status 1, not in silence.
    fail_at_exit_when_output_lost("smile-replay", stdout);
    answer_help(argc, argv);
    keep_standard_output_for_rows();
    fail_at_exit_when_output_lost("smile-replay", csv);
    // As accuracy-report: the display DISPLAY names when it answers, else an Xvfb of its own.
    if (!ensure_display("smile-replay"))
        return 1;
    quiet_capture_libraries();  // process-wide, before any thread starts
    // One thread for OpenCV, as the program runs it.
    cv::setNumThreads(1);
    glutInit(&argc, argv);
    // A wrong command line ends here, before the window: the leak check made
    // while the GL libraries GLUT loaded are still there covers that end too.
    check_leaks_before_driver_unloads();
    replay_options options = parse_options(argc, argv);
    choose_source(options);

    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(540, 480);
    glutCreateWindow("smile-replay");
    check_leaks_before_driver_unloads();
    init_scene();
    source_connected_or_exit();
    if (!options.paced)
        capture_set_pacing(capture_window, false);

    std::fprintf(csv, "step,frame,width,height,faces,face_x,face_y,face_size,feature,phase,"
                 "neutral_count,neutral_mean,smile_count,smile_mean,picture,roll\n");
    key_clock_ms = replay_clock_ms;
    run_start = std::chrono::steady_clock::now();
    std::atexit(print_summary);
    std::at_quick_exit(print_summary);  // Esc ends the replay through quick_exit
    for (long step = 0; options.frames < 0 || step < options.frames; step++) {
        deliver_keys(options.keys, step);
        run_step(step);
        if (options.frames < 0 && capture_source_ended(capture_window))
            break;
    }
    return 0;
}

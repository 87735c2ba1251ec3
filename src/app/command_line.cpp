/*
 * Turns argv into a command_line record, then acts on it. parse_command_line makes one
 * left-to-right pass that keeps GLUT's options in argv, records the program's own in the record
 * and stops at the first error, help or version request. It prints nothing and never exits;
 * apply_command_line does both, and hands the choices of a normal run to the capture driver and
 * the shared print_verdicts flag. It has to run before glutInit, which then finds only the
 * arguments left for it.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/driver/capture_driver.h"
#include "state/app_state.h"

#ifndef SMILE_VERSION
// Has to be a string literal, because version_text joins it to the program name at compile time.
#define SMILE_VERSION "unknown"
#endif

// Nothing here is derived from the parser: an option added to parse_command_line or to the table
// in is_glut_option has to be described here by hand. The text is printed with fputs, so the % in
// frames/%03d.png stays literal.
static const char USAGE[] =
    "usage: smile-detector [--camera SOURCE] [--verdicts] [X options]\n"
    "       smile-detector --help | --version\n"
    "\n"
    "Opens one full-screen window that says what to do. Once you have trained it\n"
    "with the space bar, it shows \"smile\" or \"frown\" for every frame with one face.\n"
    "\n"
    "Options:\n"
    "  --camera SOURCE   where the frames come from (wins over SMILE_CAMERA):\n"
    "                    a camera index (0, 1...) or device (/dev/video2), a video file,\n"
    "                    a still picture, or a numbered sequence such as frames/%03d.png\n"
    "  --verdicts        while recognising, one line on standard output per change of\n"
    "                    verdict: SECONDS smile, SECONDS frown, or SECONDS none (no one\n"
    "                    face for a second), SECONDS since start-up as a decimal\n"
    "                    (12.345); flushed at once. Standard output then holds only\n"
    "                    these: the frame size line and \"no connection.\" go to\n"
    "                    standard error\n"
    "  -h, --help        this text\n"
    "  --version         the version\n"
    "  X options, taken by GLUT: -display DISPLAY, -geometry WxH+X+Y, -direct,\n"
    "                    -indirect, -iconic, -gldebug, -sync. The window is always\n"
    "                    full screen: -geometry sets only where it opens, not its size\n"
    "\n"
    "Without --camera the environment variable SMILE_CAMERA names the source, and\n"
    "without either the first camera (/dev/video0) is used.\n"
    "\n"
    "Keys:\n"
    "  space       next training step. First press: the neutral frames (keep a\n"
    "              relaxed face; 20 are taken and the picture changes by itself).\n"
    "              Second press: the smile frames (smile, keep smiling and press;\n"
    "              20 are taken after the press). Third press: recognition starts.\n"
    "              Frames are taken only with a face in view, and space waits\n"
    "              until a training step has taken its first. One press is one\n"
    "              step: a held space, or a press within half a second of the\n"
    "              last, does not move on again. When the training cannot tell\n"
    "              a smile, the third press shows so (yellow, \"Training did not\n"
    "              take\"); one more press shows its verdicts all the same.\n"
    "  r           start the training over, at any moment: the first picture\n"
    "              comes back and the next space takes the neutral frames anew\n"
    "  f           show or hide the red boxes around the faces found and, in\n"
    "              cyan, the two mouth bands where they are measured\n"
    "  arrow keys  move the mouth measuring point (the bands) one pixel in that\n"
    "              direction; f shows where they are\n"
    "  Esc         end the program\n";

const char* usage_text()
{
    return USAGE;
}

const char* version_text()
{
    return "smile-detector " SMILE_VERSION;
}

// GLUT's X options (freeglut's glutInit), and whether each takes a value.
static bool is_glut_option(const char* arg, bool* takes_value)
{
    static const struct {
        const char* name;
        bool value;
    } options[] = {
        {"-display", true}, {"-geometry", true}, {"-direct", false}, {"-indirect", false},
        {"-iconic", false}, {"-gldebug", false}, {"-sync", false},
    };
    for (const auto& option : options) {
        // The whole argument has to match, so "-display=:0" is not taken as a GLUT option and ends
        // up as an unknown one.
        if (std::strcmp(arg, option.name) == 0) {
            *takes_value = option.value;
            return true;
        }
    }
    return false;
}

// An option given where a value belongs ("--camera --help"): the value was
// left out. A source whose name starts with "-" is still "--camera=-name" or "./-name".
static bool is_option_not_value(const char* value)
{
    bool takes_value = false;
    // A lone "-" or a name such as "-clip" still passes as a value; only "--" prefixes, "-h" and
    // GLUT's names are refused. An empty value is not an option either, and parse_command_line
    // rejects it separately for --camera.
    return value[0] == '-' && (value[1] == '-' || std::strcmp(value, "-h") == 0 || is_glut_option(value, &takes_value));
}

static command_line bad_usage(const std::string& error)
{
    command_line line;
    line.action = command_line::BAD_USAGE;
    line.error = error;
    return line;
}

// "missing value after OPTION", and the option found in its place if one was.
static command_line missing_value(const char* option, char** argv, int next, int argc)
{
    std::string error = std::string("missing value after ") + option;
    // Callers come here either at the end of argv or with an option at next, so an index in range
    // means the latter: "--camera --help" gives "missing value after --camera ('--help' is an
    // option)".
    if (next < argc)
        error += std::string(" ('") + argv[next] + "' is an option)";
    return bad_usage(error);
}

command_line parse_command_line(int* argc, char** argv)
{
    command_line line;
    // Write position for the kept arguments. It never passes i, so compacting in place cannot
    // overwrite an argument not yet read.
    int kept = 1;  // argv[0] stays
    for (int i = 1; i < *argc; i++) {
        const char* arg = argv[i];
        bool takes_value = false;
        if (is_glut_option(arg, &takes_value)) {
            argv[kept++] = argv[i];
            if (takes_value) {
                if (i + 1 >= *argc || is_option_not_value(argv[i + 1]))
                    return missing_value(arg, argv, i + 1, *argc);
                argv[kept++] = argv[++i];
            }
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // Returns at once, so arguments after --help are not checked, while a bad one before
            // it wins. *argc is not updated on this or any other early return, and argv may be
            // partly compacted.
            line.action = command_line::SHOW_HELP;
            return line;
        } else if (std::strcmp(arg, "--version") == 0) {
            line.action = command_line::SHOW_VERSION;
            return line;
        } else if (std::strcmp(arg, "--camera") == 0 || std::strncmp(arg, "--camera=", 9) == 0) {
            const char* value = nullptr;
            // "--camera" has 8 characters, so arg[8] is either the terminator or the '='.
            // "--cameras" matches neither test above and is reported as unknown.
            if (arg[8] == '=')
                value = arg + 9;
            else if (i + 1 < *argc && !is_option_not_value(argv[i + 1]))
                value = argv[++i];
            else
                return missing_value("--camera", argv, i + 1, *argc);
            if (value[0] == '\0')
                return bad_usage("empty source after --camera");
            // A repeated --camera replaces the earlier source.
            line.camera = value;
        } else if (std::strcmp(arg, "--verdicts") == 0) {
            line.verdicts = true;
        } else if (arg[0] == '-') {
            return bad_usage(std::string("unknown option '") + arg + "'");
        } else {
            return bad_usage(std::string("unexpected argument '") + arg + "'");
        }
    }
    // Keeps argv null-terminated at its new length. For example, {prog, --camera, 1, -display, :0}
    // becomes {prog, -display, :0, null} and *argc drops from 5 to 3.
    argv[kept] = nullptr;
    *argc = kept;
    return line;
}

void apply_command_line(int* argc, char** argv)
{
    command_line line = parse_command_line(argc, argv);
    // std::exit does not return, so the cases that end in it cannot fall through; only RUN reaches
    // the code below.
    switch (line.action) {
    case command_line::SHOW_HELP:
        std::fputs(usage_text(), stdout);
        std::exit(0);
    case command_line::SHOW_VERSION:
        std::printf("%s\n", version_text());
        std::exit(0);
    case command_line::BAD_USAGE:
        // One line for what was wrong, so it is not buried under the usage.
        std::fprintf(stderr, "smile-detector: %s\nTry 'smile-detector --help' for more information.\n",
                     line.error.c_str());
        std::exit(2);
    case command_line::RUN:
        break;
    }
    // Empty can only mean that --camera was absent, since the parser refuses an empty source; the
    // driver's own choice then stands.
    if (!line.camera.empty())
        capture_choose_source(line.camera);
    if (line.verdicts)
        print_verdicts = 1;
}

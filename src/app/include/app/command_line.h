// The program's command line: its own options, and the X options that GLUT takes.
//
//   smile-detector [--camera SOURCE] [--verdicts] [GLUT's X options]
//   smile-detector --help | -h | --version
#pragma once
#include <string>

struct command_line {
    enum action_kind { RUN, SHOW_HELP, SHOW_VERSION, BAD_USAGE };
    action_kind action = RUN;
    std::string camera;  // --camera's source; empty when not given
    bool verdicts = false;  // --verdicts: a line on standard output per change of verdict
    std::string error;   // what was wrong, for BAD_USAGE
};

// Reads argv without touching the display, so --help works with none. GLUT's own
// options (-display NAME, -geometry WxH+X+Y, -direct, -indirect, -iconic, -gldebug,
// -sync) are known and left in place; the program's own are taken out of argv,
// so that glutInit sees only its own. Any other argument is BAD_USAGE.
command_line parse_command_line(int* argc, char** argv);

// The usage text for --help: the options, how to choose the camera, the keys.
const char* usage_text();
// "smile-detector VERSION"
const char* version_text();

// What main does with the command line before glutInit: --help and --version
// print to standard output and end with status 0; a bad argument prints what was
// wrong and the usage to standard error and ends with status 2; otherwise the
// camera choice goes to the capture driver, --verdicts sets print_verdicts, and
// argv keeps GLUT's options.
void apply_command_line(int* argc, char** argv);

// The program's command line: what each argument list asks for, the camera it
// chooses, and the argument list left for glutInit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// What one call of parse() yields. The left member is filled only when the action is RUN; for
// help, version and bad usage it stays empty, whatever the parser did to argv.
struct parsed {
    command_line line;
    std::vector<std::string> left;  // argv after parsing, as glutInit would see it
};

// Runs the parser on a list written without the program name, laid out as main() would get it. The
// list is taken by value because the parser needs writable char pointers, and these point into
// this copy's strings.
parsed parse(std::vector<std::string> args)
{
    // The name goes in before any pointer is taken: inserting later would move the strings and
    // leave the pointers dangling.
    args.insert(args.begin(), "smile-detector");
    std::vector<char*> argv;
    // By reference, so that each pointer is into args itself; a loop copy would be gone by the
    // next turn.
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    // The terminator is in argv but not in argc, which is counted from args: {"--camera", "1"}
    // gives argc 3 and four slots.
    argv.push_back(nullptr);
    int argc = int(args.size());
    parsed result;
    result.line = parse_command_line(&argc, argv.data());
    if (result.line.action == command_line::RUN) {
        // The parser lowers argc as it takes options out, so the null has to move down too. For
        // -sync --verdicts --camera 1, argc goes from 5 to 2, and slot 2 must be null after the
        // name and -sync.
        EXPECT_EQ(argv[size_t(argc)], nullptr) << "argv stays null-terminated";
        for (int i = 1; i < argc; i++)
            result.left.push_back(argv[size_t(i)]);
    }
    return result;
}

}  // namespace

// Runs each row through parse() on its own. The action is compared in every row; the other columns
// count only for the action they belong to.
TEST(CommandLine, Table)
{
    using action = command_line::action_kind;
    struct row {
        std::vector<std::string> args;
        action expected;
        std::string camera;
        std::vector<std::string> left;  // for RUN: what glutInit is handed
        std::string error_has;          // for BAD_USAGE: part of the message
        // The default lets rows that don't give --verdicts leave this last column out, and still
        // checks that the flag stays off.
        bool verdicts = false;          // for RUN: --verdicts was given
    };
    const row rows[] = {
        {{}, command_line::RUN, "", {}, ""},
        {{"--help"}, command_line::SHOW_HELP, "", {}, ""},
        {{"-h"}, command_line::SHOW_HELP, "", {}, ""},
        {{"--camera", "2", "--help"}, command_line::SHOW_HELP, "", {}, ""},
        {{"--version"}, command_line::SHOW_VERSION, "", {}, ""},
        {{"--camera", "frames/%03d.png"}, command_line::RUN, "frames/%03d.png", {}, ""},
        {{"--camera=/dev/video2"}, command_line::RUN, "/dev/video2", {}, ""},
        {{"--camera", "a", "--camera", "b"}, command_line::RUN, "b", {}, ""},
        // GLUT's X options stay, with their values, in order; ours are taken out.
        {{"-geometry", "200x100+10+10", "--camera", "1", "-display", ":3", "-sync"},
         command_line::RUN,
         "1",
         {"-geometry", "200x100+10+10", "-display", ":3", "-sync"},
         ""},
        {{"-direct", "-iconic", "-gldebug"}, command_line::RUN, "", {"-direct", "-iconic", "-gldebug"}, ""},
        {{"-indirect"}, command_line::RUN, "", {"-indirect"}, ""},
        // An option where a value belongs: the value was left out.
        {{"--camera", "--help"}, command_line::BAD_USAGE, "", {}, "missing value after --camera ('--help' is an option)"},
        {{"--camera", "-h"}, command_line::BAD_USAGE, "", {}, "missing value after --camera ('-h'"},
        {{"--camera", "--version"}, command_line::BAD_USAGE, "", {}, "missing value after --camera"},
        {{"--camera", "--camera", "1"}, command_line::BAD_USAGE, "", {}, "missing value after --camera"},
        {{"--camera", "-sync"}, command_line::BAD_USAGE, "", {}, "('-sync' is an option)"},
        {{"--camera", "-display", ":1"}, command_line::BAD_USAGE, "", {}, "missing value after --camera"},
        {{"-display", "--help"}, command_line::BAD_USAGE, "", {}, "missing value after -display ('--help'"},
        {{"-geometry", "--camera", "1"}, command_line::BAD_USAGE, "", {}, "missing value after -geometry"},
        // A name that only starts with "-" is a value; "=" takes any name.
        {{"--camera", "-1"}, command_line::RUN, "-1", {}, ""},
        {{"--camera", "-my clip.mp4"}, command_line::RUN, "-my clip.mp4", {}, ""},
        {{"--camera=-sync"}, command_line::RUN, "-sync", {}, ""},
        {{"--camera=--help"}, command_line::RUN, "--help", {}, ""},
        {{"-geometry", "-0-0"}, command_line::RUN, "", {"-geometry", "-0-0"}, ""},
        {{"--bogus"}, command_line::BAD_USAGE, "", {}, "unknown option '--bogus'"},
        {{"-x"}, command_line::BAD_USAGE, "", {}, "unknown option '-x'"},
        {{"--help=yes"}, command_line::BAD_USAGE, "", {}, "unknown option"},
        {{"--Camera", "1"}, command_line::BAD_USAGE, "", {}, "unknown option '--Camera'"},
        {{"video.mp4"}, command_line::BAD_USAGE, "", {}, "unexpected argument 'video.mp4'"},
        {{"--camera"}, command_line::BAD_USAGE, "", {}, "missing value after --camera"},
        {{"--camera="}, command_line::BAD_USAGE, "", {}, "empty source"},
        {{"-geometry"}, command_line::BAD_USAGE, "", {}, "missing value after -geometry"},
        {{"-sync", "-display"}, command_line::BAD_USAGE, "", {}, "missing value after -display"},
        // --verdicts is the program's own: taken out, never handed to GLUT.
        {{"--verdicts"}, command_line::RUN, "", {}, "", true},
        {{"-sync", "--verdicts", "--camera", "1"}, command_line::RUN, "1", {"-sync"}, "", true},
        {{"--verdicts", "--verdicts"}, command_line::RUN, "", {}, "", true},
        {{"--verdicts=yes"}, command_line::BAD_USAGE, "", {}, "unknown option '--verdicts=yes'"},
        {{"--camera", "--verdicts"}, command_line::BAD_USAGE, "", {}, "missing value after --camera ('--verdicts'"},
        {{"-display", "--verdicts"}, command_line::BAD_USAGE, "", {}, "missing value after -display"},
    };
    for (const row& r : rows) {
        // The row's arguments, each in quotes, so that a failure names its row and shows where an
        // argument with a space begins and ends.
        std::string what;
        for (const std::string& arg : r.args)
            what += "'" + arg + "' ";
        parsed p = parse(r.args);
        EXPECT_EQ(p.line.action, r.expected) << what;
        if (r.expected == command_line::RUN) {
            EXPECT_EQ(p.line.camera, r.camera) << what;
            EXPECT_EQ(p.left, r.left) << what;
            EXPECT_EQ(p.line.verdicts, r.verdicts) << what;
        }
        if (r.expected == command_line::BAD_USAGE) {
            // A part of the message is enough, so a row can pin just the option at fault and leave
            // the rest of the wording free.
            EXPECT_NE(p.line.error.find(r.error_has), std::string::npos) << what << ": " << p.line.error;
        }
    }
}

// The usage names every option and how to choose the camera, and its key list
// has a line for each key with what the key does.
TEST(CommandLine, UsageTellsTheKeysAndTheCamera)
{
    const std::string usage = usage_text();
    for (const char* needed : {"usage: smile-detector", "--camera SOURCE", "SMILE_CAMERA", "--help", "--version",
                               "--verdicts", "-display", "-geometry", "%03d.png"})
        EXPECT_NE(usage.find(needed), std::string::npos) << needed;

    // The newlines on both sides make the heading a line of its own. The check below has to stop
    // the test, since adding 7, the length of this pattern, to npos would wrap round to 6.
    const size_t keys = usage.find("\nKeys:\n");
    ASSERT_NE(keys, std::string::npos);
    std::vector<std::string> key_lines;
    for (size_t at = keys + 7; at < usage.size();) {
        const size_t end = usage.find('\n', at);
        // On a last line without a newline, end is npos and the count is huge; substr cuts it at
        // the end of the text.
        key_lines.push_back(usage.substr(at, end - at));
        // Adding 1 to npos would give 0 and start the loop over without end.
        at = end == std::string::npos ? usage.size() : end + 1;
    }
    for (const std::string key : {"space", "r", "f", "arrow keys", "Esc"}) {
        bool listed = false;
        for (const std::string& line : key_lines) {
            // A blank line gives npos and is skipped before compare(), which would throw on such a
            // position.
            const size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos || line.compare(first, key.size(), key) != 0)
                continue;
            const std::string rest = line.substr(first + key.size());
            // The space after the key keeps "r" from matching a line that starts with a longer
            // word, and something must follow the spaces: "  r   reset" leaves "   reset" and
            // counts, a bare "  r" doesn't. The |= keeps a hit from an earlier line.
            listed |= !rest.empty() && rest[0] == ' ' && rest.find_first_not_of(' ') != std::string::npos;
        }
        EXPECT_TRUE(listed) << "a line for the key '" << key << "' with what it does";
    }
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(std::string(version_text()).rfind("smile-detector ", 0), 0u);
}

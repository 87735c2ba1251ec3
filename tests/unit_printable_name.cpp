// Names made printable: for the console, and for the failed-source picture's font.
#include <gtest/gtest.h>

#include <string>

#include "platform/files/printable_name.h"

TEST(PrintableName, ConsoleEscapesControlsAndBackslashesOnly)
{
    const struct {
        const char* what;
        std::string name;
        std::string shown;
    } cases[] = {
        {"C0 controls, DEL, a backslash", "a\tb\\c\x7f", "a\\x09b\\\\c\\x7f"},
        {"UTF-8 letters, for the terminal to show", "n\xc3\xb6t \xe2\x82\xac \xf0\x9f\x98\x80",
         "n\xc3\xb6t \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"U+00A0, the first character past the C1 controls", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        // C1 controls: CSI starts an escape sequence as ESC [ does.
        {"raw CSI", "\x9b" "31mred", "\\x9b31mred"},
        {"raw C1, first and last", "\x80-\x9f", "\\x80-\\x9f"},
        {"CSI in UTF-8 (U+009B)", "\xc2\x9b" "31mred", "\\xc2\\x9b31mred"},
        {"NEL and U+0080 in UTF-8", "\xc2\x85\xc2\x80", "\\xc2\\x85\\xc2\\x80"},
        // Bytes in no UTF-8 character: a C1 byte escaped, any other as it is.
        {"Latin-1 letter", "caf\xe9", "caf\xe9"},
        {"a character cut short before its C1-valued byte", "\xe2\x82", "\xe2\\x82"},
        {"overlong form of CSI", "\xc0\x9b", "\xc0\\x9b"},
        {"lead byte at the end", "end\xc2", "end\xc2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable_name(c.name), c.shown) << c.what;
}

TEST(PrintableName, PictureShowsWhatTheFontHasAndShortensFromTheMiddle)
{
    const struct {
        std::string name;
        size_t max_length;
        std::string shown;
    } cases[] = {
        {"/dev/video2", 60, "/dev/video2"},
        {"", 60, ""},
        // Non-ASCII bytes as the console escapes control bytes, one escape a byte.
        {"n\xc3\xb6t h\xc3\xa9re.png", 60, "n\\xc3\\xb6t h\\xc3\\xa9re.png"},
        {"a\\b\x01", 60, "a\\\\b\\x01"},
        // Exactly the room: whole.
        {std::string(60, 'a'), 60, std::string(60, 'a')},
        // Too long: a third of the room from the start, the rest from the end.
        {"/home/someone/a/very/long/folder/of/clips/that/goes/on/and/on/my clip.mp4", 30,
         "/home/som...and/on/my clip.mp4"},
        // An escape is never cut.
        {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac/x/y/z/\xe2\x82\xac.png", 24, "\\xe2.../\\xe2\\x82\\xac.png"},
    };
    for (const auto& c : cases) {
        const std::string shown = picture_name(c.name, c.max_length);
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_LE(shown.size(), c.max_length) << c.name;
        for (char ch : shown)
            EXPECT_TRUE(ch >= 32 && ch <= 126) << c.name;
    }
}

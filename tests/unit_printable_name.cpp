// Names made printable: for the console, and for the failed-source picture's font.
#include <gtest/gtest.h>

#include <string>

#include "platform/files/printable_name.h"

TEST(PrintableName, ConsoleEscapesControlBytesAndBackslashesOnly)
{
    EXPECT_EQ(printable_name("a\tb\\c\x7f"), "a\\x09b\\\\c\\x7f");
    EXPECT_EQ(printable_name("n\xc3\xb6t"), "n\xc3\xb6t") << "the terminal shows UTF-8 itself";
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

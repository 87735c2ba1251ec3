// The dev sets' layout: who is in a folder, the halves of a run, the README's credit.
#include "protocol/face_sets.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

// A temporary folder of tiny photographs and a README, removed afterwards.
struct photo_folder {
    std::string dir;
    // Names relative to dir. Whatever is put in the folder has to be listed here, because rmdir
    // fails on a folder that is not empty.
    std::vector<std::string> files;
    photo_folder()
    {
        // mkdtemp overwrites the X's in place, so the pattern must be a writable array and not a
        // string literal.
        char name[] = "/tmp/face-sets-test.XXXXXX";
        dir = mkdtemp(name);
    }
    ~photo_folder()
    {
        // The files go first, since the folder can be removed only once it is empty.
        for (const std::string& f : files)
            unlink((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    void add_photo(const std::string& file)
    {
        // Written with a single grey channel, which lets the ReadPhoto test see that reading turns
        // it into three.
        cv::imwrite(dir + "/" + file, cv::Mat(8, 8, CV_8UC1, cv::Scalar(90)));
        files.push_back(file);
    }
    void add_text(const std::string& file, const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a test reads it.
        std::ofstream(dir + "/" + file) << text;
        files.push_back(file);
    }
};

TEST(ListPeople, takes_those_with_both_photographs_in_name_order)
{
    photo_folder folder;
    // Subject10 is created first to show that the result is sorted. Subjects 03 and 04 each lack
    // one photograph, 05 has another expression, and 07 ends in .bak. The files are empty, so
    // people are found by file name, without decoding pictures.
    for (const char* f : {"subject10.normal.png", "subject10.happy.png", "subject02.normal.png",
                          "subject02.happy.png", "subject03.normal.png", "subject04.happy.png",
                          "subject05.sad.png", "notes.normal.png", "subject07.normal.png.bak"})
        folder.add_text(f, "");
    std::vector<std::string> people;
    std::string error;
    ASSERT_TRUE(list_people(folder.dir, &people, &error)) << error;
    EXPECT_EQ(people, (std::vector<std::string>{"subject02", "subject10"}));
}

TEST(ListPeople, says_why_when_there_is_nobody)
{
    std::vector<std::string> people;
    std::string error;
    // A folder that does not exist and one that is empty both fail, and either way the message
    // must contain the path.
    EXPECT_FALSE(list_people("/nonexistent-face-folder", &people, &error));
    EXPECT_NE(error.find("/nonexistent-face-folder"), std::string::npos);
    photo_folder empty;
    EXPECT_FALSE(list_people(empty.dir, &people, &error));
    EXPECT_NE(error.find(empty.dir), std::string::npos);
}

TEST(ChoosePeople, odd_and_even_split_by_position_and_make_all)
{
    const std::vector<std::string> people = {"a", "b", "c", "d", "e"};
    // Positions count from one, so "a" is odd. Of five people the odd half gets three and the even
    // half two, with nobody in both.
    EXPECT_EQ(choose_people(people, PEOPLE_ODD), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(choose_people(people, PEOPLE_EVEN), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(choose_people(people, PEOPLE_ALL), people);
    people_choice choice;
    EXPECT_TRUE(parse_people_choice("even", &choice));
    EXPECT_EQ(choice, PEOPLE_EVEN);
    EXPECT_FALSE(parse_people_choice("half", &choice));
}

TEST(ReadPhoto, quietly_empty_when_missing_or_unreadable)
{
    photo_folder folder;
    folder.add_photo("subject01.normal.png");
    // This file exists but cannot be decoded, while the "sad" one below was never made; both must
    // come back as an empty picture.
    folder.add_text("subject01.happy.png", "not a picture");
    EXPECT_EQ(read_photo(folder.dir, "subject01", "normal").type(), CV_8UC3);
    EXPECT_TRUE(read_photo(folder.dir, "subject01", "happy").empty());
    EXPECT_TRUE(read_photo(folder.dir, "subject01", "sad").empty());
}

TEST(SetSourceNote, the_source_paragraph_else_the_first_with_the_terms)
{
    struct readme_case {
        const char* text;
        const char* expected;
    };
    // Lines within a paragraph are joined with a space. Without a source paragraph, the first
    // plain one and the terms are joined, leaving out the title and the list.
    const readme_case cases[] = {
        {"# Title\n\nSome people.\n\nSource and terms: the lab,\nlicensed X.\n\nOther.\n",
         "Source and terms: the lab, licensed X."},
        {"# Title\n\nFive people, from a database.\n\n- a list\n\nTerms: research only.\n",
         "Five people, from a database. Terms: research only."},
        {"", ""},
    };
    for (const readme_case& c : cases) {
        // A new folder for each case keeps an earlier README from being found by the next.
        photo_folder folder;
        // The last case writes no file at all, so a missing README must give an empty note.
        if (c.text[0])
            folder.add_text("README.md", c.text);
        EXPECT_EQ(set_source_note(folder.dir), c.expected);
    }
}

// A --frames picture is labelled by the name it has in its folder: a link named
// as a smile is a smile whatever its target is called.
TEST(FrameLabels, FromTheNameInTheFolderNotTheLinksTarget)
{
    // Only the last part of the path counts: "smile/neutral.png" is neutral and "neutral/x.png"
    // has no label. When a name holds both words, as "smile_neutral.png" does, smile wins.
    const struct {
        const char* path;
        frame_label label;
    } names[] = {
        {"frames/me.smile.003.png", FRAME_SMILE},   {"frames/neutral_01.jpg", FRAME_NEUTRAL},
        {"frames/shot.png", FRAME_UNLABELLED},      {"smile/neutral.png", FRAME_NEUTRAL},
        {"neutral/x.png", FRAME_UNLABELLED},        {"smile_neutral.png", FRAME_SMILE},
    };
    for (const auto& n : names)
        EXPECT_EQ(label_from_name(n.path), n.label) << n.path;

    char pattern[] = "/tmp/smile-frame-labels-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/subject01.neutral.png") << "x";
    std::ofstream(dir + "/subject01.smile.png") << "x";
    // The first link has an absolute target and the other two relative ones, which resolve from
    // the link's own folder. Following a link would give the opposite label for a and b, and a
    // smile for c, whose own name says nothing.
    ASSERT_EQ(symlink((dir + "/subject01.neutral.png").c_str(), (dir + "/a.smile.png").c_str()), 0);
    ASSERT_EQ(symlink("subject01.smile.png", (dir + "/b.neutral.png").c_str()), 0);
    ASSERT_EQ(symlink("subject01.smile.png", (dir + "/c.png").c_str()), 0);
    EXPECT_EQ(label_from_name(dir + "/a.smile.png"), FRAME_SMILE);
    EXPECT_EQ(label_from_name(dir + "/b.neutral.png"), FRAME_NEUTRAL);
    EXPECT_EQ(label_from_name(dir + "/c.png"), FRAME_UNLABELLED);
    // Unlinking a link leaves its target in place, so the two real files are listed as well.
    for (const char* name : {"a.smile.png", "b.neutral.png", "c.png", "subject01.neutral.png", "subject01.smile.png"})
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

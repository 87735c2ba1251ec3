// Where a picture is read from: the working directory first, then each picture
// directory in turn; a picture found nowhere keeps its own name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/picture_paths.h"

namespace {

namespace fs = std::filesystem;

struct PicturePaths : testing::Test {
    fs::path root;
    std::string saved_dir;
    void SetUp() override
    {
        char name[] = "/tmp/smile-picture-paths-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        for (const char* dir : {"work", "beside", "data"})
            fs::create_directory(root / dir);
        saved_dir = fs::current_path();
        fs::current_path(root / "work");
        set_picture_directories({(root / "beside").string(), (root / "data").string()});
    }
    void TearDown() override
    {
        reset_picture_directories();
        fs::current_path(saved_dir);
        fs::remove_all(root);
    }
    void put(const char* dir, const char* name)
    {
        std::FILE* f = std::fopen((root / dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
};

struct lookup_case {
    const char* what;
    std::vector<const char*> holders;  // directories holding smile.bmp
    const char* found;                 // where it is read from: "work" means the plain name
};

TEST_F(PicturePaths, WorkingDirectoryThenBesideThenData)
{
    const lookup_case cases[] = {
        {"everywhere", {"work", "beside", "data"}, "work"},
        {"working directory only", {"work"}, "work"},
        {"beside the program and in the data directory", {"beside", "data"}, "beside"},
        {"data directory only", {"data"}, "data"},
        {"working directory and data directory", {"work", "data"}, "work"},
        {"nowhere: its own name", {}, "work"},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* dir : {"work", "beside", "data"})
            fs::remove(root / dir / "smile.bmp");
        for (const char* dir : c.holders)
            put(dir, "smile.bmp");
        std::string expected = std::string(c.found) == "work" ? "smile.bmp" : (root / c.found / "smile.bmp").string();
        EXPECT_EQ(find_picture("smile.bmp"), expected);
    }
}

// A name with a directory in it is read as it is, never looked for elsewhere.
TEST_F(PicturePaths, NamesWithADirectoryAreTakenAsTheyAre)
{
    put("data", "smile.bmp");
    EXPECT_EQ(find_picture("./smile.bmp"), "./smile.bmp");
    EXPECT_EQ(find_picture("../beside/smile.bmp"), "../beside/smile.bmp");
    std::string absolute = (root / "beside" / "smile.bmp").string();
    EXPECT_EQ(find_picture(absolute.c_str()), absolute);
}

// An unreadable or broken file in the working directory still wins: the fault
// shows (as the substitute picture) instead of a copy from elsewhere hiding it.
TEST_F(PicturePaths, AFileInTheWorkingDirectoryWinsEvenIfEmpty)
{
    put("work", "frown.bmp");
    put("beside", "frown.bmp");
    EXPECT_EQ(find_picture("frown.bmp"), "frown.bmp");
}

TEST_F(PicturePaths, NoDirectoriesMeansTheWorkingDirectoryOnly)
{
    put("beside", "smile.bmp");
    set_picture_directories({});
    EXPECT_EQ(find_picture("smile.bmp"), "smile.bmp");
}

// Built in: this program's own directory, the data directory as installed beside
// it, then the configured data directory.
TEST_F(PicturePaths, BuiltInDirectoriesStartBesideTheProgram)
{
    reset_picture_directories();
    std::vector<std::string> dirs = picture_directories();
    ASSERT_EQ(dirs.size(), 3u);
    EXPECT_EQ(fs::path(dirs[0]), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_EQ(fs::path(dirs[1]).lexically_normal(),
              (fs::path(dirs[0]) / SMILE_EXPECTED_DATA_DIR_FROM_BIN).lexically_normal());
    EXPECT_EQ(dirs[2], SMILE_EXPECTED_DATA_DIR);
}

}  // namespace

// Runs the unit tests with a temporary directory of the process's own: ctest runs
// each case as a process of its own, side by side, and testing::TempDir() must not
// hand two of them the same file.
#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "capture/driver/library_logs.h"

static std::string private_temp_dir;
static pid_t private_temp_owner = 0;

// Also run when a death test's child calls exit(): a forked child shares the
// parent's directory and leaves it alone, a re-executed one removes its own.
static void remove_private_temp_dir()
{
    if (getpid() != private_temp_owner)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(private_temp_dir, ignored);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    quiet_capture_libraries();  // process-wide, before any thread starts
    // One thread for OpenCV, as the program runs it.
    cv::setNumThreads(1);
    std::string pattern = (std::filesystem::temp_directory_path() / "smile-tests-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("unit tests: cannot make a temporary directory");
        return 1;
    }
    private_temp_dir = pattern;
    private_temp_owner = getpid();
    std::atexit(remove_private_temp_dir);
    setenv("TEST_TMPDIR", private_temp_dir.c_str(), 1);
    return RUN_ALL_TESTS();
}

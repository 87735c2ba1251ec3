// Runs the GL tests inside one GLUT window, so every test has a current context.
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include "capture/driver/library_logs.h"

#include "app/leak_check.h"
#include "gl_support.h"
#include "platform/files/picture_paths.h"

int redisplay_requests = 0;

// The link wraps glutPostRedisplay, so tests can see which commands ask for a redraw.
extern "C" void __real_glutPostRedisplay();
extern "C" void __wrap_glutPostRedisplay()
{
    redisplay_requests++;
    __real_glutPostRedisplay();
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    quiet_capture_libraries();  // process-wide, before any thread starts
    // One thread for OpenCV, as the program runs it.
    cv::setNumThreads(1);
    // Listing the cases, as the build does for ctest, needs no window or display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Pictures come from each test's working directory only: none found beside
    // this binary or in an installed copy.
    set_picture_directories({});
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(320, 240);
    glutCreateWindow("gl tests");
    // The leak check before the GL driver unloads, so its suppressions match.
    check_leaks_before_driver_unloads();
    return RUN_ALL_TESTS();
}

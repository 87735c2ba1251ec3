// Runs the GL tests inside one GLUT window, so every test has a current context.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gl_support.h"
#include "platform/picture_paths.h"

#if defined(__SANITIZE_ADDRESS__)
#define SMILE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SMILE_LEAK_CHECK 1
#endif
#endif
#ifdef SMILE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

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
#ifdef SMILE_LEAK_CHECK
    // Leak check from an exit handler made once the window is open: it runs before
    // the GL driver unloads, so what Mesa keeps until exit is still named and the
    // third-party suppressions can match it by library.
    std::atexit([] { __lsan_do_leak_check(); });
#endif
    return RUN_ALL_TESTS();
}

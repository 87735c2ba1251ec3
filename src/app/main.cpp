// The smile detector: one full-screen window, one frame step per idle turn.
#include <GL/freeglut.h>
#include <opencv2/core/utility.hpp>

#include "app/frame_step.h"
#include "app/command_line.h"
#include "app/key_commands.h"
#include "app/leak_check.h"
#include "capture/driver/library_logs.h"
#include "platform/files/standard_streams.h"
#include "platform/window/key_repeat.h"
#include "platform/window/process_end.h"
#include "platform/window/window_watch.h"
#include "render/display.h"
#include "render/scene_setup.h"

// The window's close button ends the program as Esc does. freeglut would call
// exit() after this callback; it never returns.
static void handle_window_close()
{
    end_process(0);
}

int main(int argc, char** argv)
{
    // A closed standard stream would be the next descriptor opened, GLUT's X
    // connection: the console lines would go into the X protocol and hang it.
    open_closed_standard_streams();
    // --help or --version on a stream that cannot be written ends with status 1.
    fail_at_exit_when_output_lost("smile-detector", stdout);
    // The program's own options first, without the display, so --help and
    // --version work with none; GLUT's X options stay in argv for glutInit.
    apply_command_line(&argc, argv);
    // Settings of the whole process, before any thread starts.
    quiet_capture_libraries();
    // The face detector's searches of a small frame or region are too short to pay
    // for more threads: OpenCV runs everything on the calling thread.
    cv::setNumThreads(1);
    // The window's end ends the program from the first X request on: GLUT's
    // connection and its window's creation included.
    end_program_when_window_lost();

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    // Without a window manager glutFullScreen takes effect only inside the main
    // loop, after the first display and the first frame step (which reads the
    // landmark model): opened at the screen's size, the window is full screen
    // from its first picture on.
    glutInitWindowSize(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT));
    glutCreateWindow("instructions: esc = end program");
    glutFullScreen();
    check_leaks_before_driver_unloads();
    // A window destroyed from outside ends the program with status 0, also while
    // the scene is still being set up (the source may take its time to open).
    end_program_when_window_destroyed();

    init_scene();

    glutReshapeFunc(reshape_window);
    glutKeyboardFunc(handle_key);
    // A held space must not run through the training: its repeats come as
    // presses while it is down, and its release as a key-up of its own.
    report_key_repeats_without_releases();
    glutKeyboardUpFunc(handle_key_up);
    glutSpecialFunc(handle_special_key);
    glutIdleFunc(process_frame);
    glutDisplayFunc(display_scene);
    glutCloseFunc(handle_window_close);
    glutMainLoop();
    end_process(0);
}

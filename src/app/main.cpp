// The smile detector: one full-screen window, one frame step per idle turn.
#include <GL/freeglut.h>

#include "analysis/frame_step.h"
#include "app/command_line.h"
#include "app/key_commands.h"
#include "app/leak_check.h"
#include "capture/driver/library_logs.h"
#include "platform/process_end.h"
#include "platform/window_watch.h"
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
    // The program's own options first, without the display, so --help and
    // --version work with none; GLUT's X options stay in argv for glutInit.
    apply_command_line(&argc, argv);
    // Settings of the whole process, before any thread starts.
    quiet_capture_libraries();

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(540, 480);
    glutCreateWindow("instructions: esc = end program");
    glutFullScreen();
    check_leaks_before_driver_unloads();

    init_scene();

    glutReshapeFunc(reshape_window);
    glutKeyboardFunc(handle_key);
    glutSpecialFunc(handle_special_key);
    glutIdleFunc(process_frame);
    glutDisplayFunc(display_scene);
    glutCloseFunc(handle_window_close);
    // A window destroyed from outside ends the program with status 0.
    end_program_when_window_destroyed();
    glutMainLoop();
    end_process(0);
}

#include "app/key_commands.h"

#include <GL/freeglut.h>
#include <cstdlib>

#include "app/app_state.h"
#include "platform/process_end.h"

enum { KEY_ESCAPE = 27, KEY_SPACE = 32, KEY_F = 102 };

// A training phase that has taken no frame yet holds on to space: a class trained
// on nothing would make every later verdict a smile.
static bool phase_may_end()
{
    if (training_phase == 1)
        return neutral_count > 0;
    if (training_phase == 2)
        return smile_count > 0;
    return true;
}

void handle_key(unsigned char key, int, int)
{
    switch (key) {
    case KEY_ESCAPE:
        end_process(0);
    case KEY_SPACE:
        // The picture for the new phase comes with the next frame that has a feature.
        if (phase_may_end())
            training_phase++;
        break;
    case KEY_F:
        show_box = (show_box != 1) ? 1 : 0;
        glutPostRedisplay();
        break;
    default:
        break;
    }
}

void handle_special_key(int key, int, int)
{
    switch (key) {
    case GLUT_KEY_LEFT:
        offset_x--;
        break;
    case GLUT_KEY_UP:
        offset_y++;
        break;
    case GLUT_KEY_RIGHT:
        offset_x++;
        break;
    case GLUT_KEY_DOWN:
        offset_y--;
        break;
    default:
        return;
    }
    glutPostRedisplay();
}

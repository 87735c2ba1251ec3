#include "app/key_commands.h"

#include <GL/freeglut.h>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "analysis/training.h"
#include "state/app_state.h"
#include "platform/window/process_end.h"
#include "render/source_failed_picture.h"

constexpr unsigned char KEY_ESCAPE = 27, KEY_SPACE = 32, KEY_F = 102, KEY_R = 114;

static long long steady_clock_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

long long (*key_clock_ms)() = steady_clock_ms;

// What the space bar did last, on key_clock_ms; NEVER lies further back than
// any gap, so the first press and release are measured like the others.
constexpr long long NEVER = LLONG_MIN / 4;
static bool space_down = false;
static long long last_space_press_ms = NEVER;
static long long last_space_release_ms = NEVER;

// Whether this press of space is one the user meant as a press of its own;
// every press, meant or not, is remembered.
static bool space_press_is_deliberate()
{
    const long long now = key_clock_ms();
    const long long since_press = now - last_space_press_ms;
    const bool held = space_down && since_press < SPACE_HELD_GAP_MS;
    const bool with_release = now - last_space_release_ms < SPACE_RELEASE_GAP_MS;
    const bool too_soon = since_press < SPACE_PRESS_GAP_MS;
    space_down = true;
    last_space_press_ms = now;
    return !held && !with_release && !too_soon;
}

static GLuint bound_picture()
{
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return GLuint(name);
}

// A training phase that has taken no frame yet holds on to space: a class trained
// on nothing would make every later verdict a smile.
static bool phase_may_end()
{
    if (training_phase == PHASE_NEUTRAL)
        return neutral_count > 0;
    if (training_phase == PHASE_SMILE)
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
        if (space_press_is_deliberate() && phase_may_end()) {
            training_phase++;
            // The press that starts recognition ends the training: say if it did not
            // take, on the console and, from the next frame, on the screen. A press
            // after it goes on with this training's verdicts all the same.
            if (training_phase == PHASE_CLASSIFYING) {
                report_training_check();
                training_failed = training_took() ? 0 : 1;
            } else if (training_phase > PHASE_CLASSIFYING) {
                training_failed = 0;
            }
        }
        break;
    case KEY_R:
        // Train again from the start, at any phase: the first instruction at once,
        // unless the window says that the source failed.
        restart_training();
        if (source_failed_texture == 0 || bound_picture() != source_failed_texture) {
            glBindTexture(GL_TEXTURE_2D, neutral_message_texture);
            glutPostRedisplay();
        }
        break;
    case KEY_F:
        show_box = (show_box != 1) ? 1 : 0;
        glutPostRedisplay();
        break;
    default:
        break;
    }
}

void handle_key_up(unsigned char key, int, int)
{
    if (key != KEY_SPACE)
        return;
    space_down = false;
    last_space_release_ms = key_clock_ms();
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

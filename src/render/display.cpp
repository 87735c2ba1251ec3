#include "render/display.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include "analysis/face_detector.h"
#include "app/app_state.h"

void display_scene()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3d(-160.0, -120.0, -170.0);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3d(160.0, -120.0, -170.0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3d(160.0, 120.0, -170.0);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3d(-160.0, 120.0, -170.0);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glutSwapBuffers();
}

void reshape_window(int width, int height)
{
    if (height == 0)
        height = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(70.0, double(width) / double(height), 3.0, 370.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

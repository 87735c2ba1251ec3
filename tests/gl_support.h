// Shared by the GL tests: the GLUT window is open, and redisplay requests are counted.
#pragma once

// Every glutPostRedisplay the library makes, counted (the call still reaches GLUT).
extern int redisplay_requests;

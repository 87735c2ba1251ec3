// One frame step: grab, convert, detect, measure, train or classify.
#pragma once

// The GLUT idle callback.
void process_frame();

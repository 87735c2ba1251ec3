// One frame step: grab, convert, detect, measure, train or classify, and ask for a
// redraw. It sits on top with the other callbacks: it calls down into capture,
// face, analysis and render, and none of them calls up into it.
#pragma once

// The GLUT idle callback.
void process_frame();

// The keyboard commands: Esc, space, r, f and the four arrows.
#pragma once

// GLUT keyboard callback: Esc ends, space advances training, r starts the training
// over (at any phase, the first instruction shown at once), f toggles the face boxes.
void handle_key(unsigned char key, int x, int y);
// GLUT keyboard-up callback: a space that was let go can be pressed anew.
void handle_key_up(unsigned char key, int x, int y);
// GLUT special-key callback: the arrows move the mouth measuring point by one
// pixel, once per press and once per repeat of a held arrow.
void handle_special_key(int key, int x, int y);

// One deliberate press of space moves training on by one phase. Not a press of
// its own: a repeat of a held space (a press while it is down), a press that
// comes with a release (X's key repeat without detectable repeats, or a contact
// bounce), and a press sooner than SPACE_PRESS_GAP_MS after the last press of
// space of any kind. Half a second: a press meant as a reaction to the picture
// of the new phase needs the picture (a frame, 33 ms) and a human reaction
// (about 0.25 s) first; two taps closer than a double click are one gesture.
constexpr long long SPACE_PRESS_GAP_MS = 500;
// A release and a press closer than this are one keystroke.
constexpr long long SPACE_RELEASE_GAP_MS = 30;
// A press while space is down is a repeat only this soon after the last press:
// a release lost to a change of focus leaves space usable after it.
constexpr long long SPACE_HELD_GAP_MS = 2000;

// The clock that space presses are timed on, in milliseconds. The program's is
// the steady clock; a replay counts its frame steps on it, so runs repeat exactly.
extern long long (*key_clock_ms)();

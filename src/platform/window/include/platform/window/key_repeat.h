// How a held key reaches the program: X's detectable key repeat.
#pragma once

// Asks the X server to report a held key as further presses with no release
// between them, for the current GLX window's connection, so that a key-up
// callback comes only when the key is let go. Without it X sends a release and
// a press together for every repeat. Returns whether the server agreed; does
// nothing (false) without a current GLX display.
bool report_key_repeats_without_releases();

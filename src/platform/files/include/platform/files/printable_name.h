// Names from the user (sources, files) as they may be shown on a terminal or the screen.
#pragma once
#include <string>

// The name with every control character written as \xHH, each of its bytes, and
// a backslash as \\, so no byte of it can move the cursor or change the terminal:
// the C0 controls (below 32) and 127, and the C1 controls, raw (0x80 to 0x9F
// outside a UTF-8 character) or in UTF-8 (U+0080 to U+009F, C2 80 to C2 9F).
// Every other UTF-8 character stays as it is, for the terminal to show.
std::string printable_name(const std::string& name);

// The name for a picture drawn with a font of printable ASCII only: every other
// byte (non-ASCII ones too) as \xHH, a backslash as \\, as the console shows
// them. Longer than max_length, it loses its middle to "...", never inside an
// escape, keeping more of the end, where the file's own name is.
std::string picture_name(const std::string& name, size_t max_length);

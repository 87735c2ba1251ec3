// Names from the user (sources, files) as they may be shown on a terminal or the screen.
#pragma once
#include <string>

// The name with every control byte (below 32, and 127) written as \xHH and a
// backslash as \\, so no byte of it can move the cursor or change the terminal.
std::string printable_name(const std::string& name);

// The name for a picture drawn with a font of printable ASCII only: every other
// byte (non-ASCII ones too) as \xHH, a backslash as \\, as the console shows
// them. Longer than max_length, it loses its middle to "...", never inside an
// escape, keeping more of the end, where the file's own name is.
std::string picture_name(const std::string& name, size_t max_length);

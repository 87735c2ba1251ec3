// Names from the user (sources, files) as they may be shown on a terminal or the screen.
#pragma once
#include <string>

// The name with every control byte (below 32, and 127) written as \xHH and a
// backslash as \\, so no byte of it can move the cursor or change the terminal.
std::string printable_name(const std::string& name);

// Numbered picture sequences by name: "frames/%03d.png" names the files of one
// folder whose names the pattern makes from a number.
#pragma once
#include <string>
#include <vector>

// "frames/%03d.png": the folder, the text around the one number, and the number's
// conversion ("%03d"). The number must sit in the file's name, not in its folder.
struct sequence_pattern {
    std::string folder, before, after, conversion;  // folder: as written, with its final slash
};

// False when the name holds no single %d, %i or %u (with an optional zero flag
// and width) in its file name; "%%" stands for a percent sign.
bool parse_sequence_pattern(const std::string& name, sequence_pattern* pattern);
// The files that the pattern names, in the order of their numbers. A name counts
// only if the pattern makes exactly it from its number (so %03d takes 007, not 7).
std::vector<std::string> sequence_files(const sequence_pattern& pattern);

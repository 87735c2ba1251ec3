// Where the message pictures are found: the working directory first, then
// beside the executable, then the installed data directory.
#pragma once
#include <string>
#include <vector>

// The directories looked in after the working directory, in order: the
// executable's own directory (/proc/self/exe); the data directory as installed
// beside it (bin/../share/smile-detector, so an install moved elsewhere, or made
// with cmake --install --prefix, still finds its pictures); the data directory
// compiled in (CMAKE_INSTALL_FULL_DATADIR/smile-detector).
std::vector<std::string> picture_directories();
// Looks in these directories instead (tests); an empty list: the working directory only.
void set_picture_directories(const std::vector<std::string>& directories);
// Back to the built-in directories.
void reset_picture_directories();
// The path to read a picture from: the name itself when a file of that name is in
// the working directory, when the name holds a slash, or when no directory has
// it (so a picture found nowhere is reported under its own name); otherwise the
// copy in the first directory that has one.
std::string find_picture(const char* file_name);

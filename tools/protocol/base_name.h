// The last part of a path, for naming sets and cascade files in reports.
#pragma once
#include <string>

// "dir/sets/faces-dev/" -> "faces-dev"; a path without a slash is itself.
std::string base_name(const std::string& path);

/*
 * Splits a numbered file name pattern into its parts, then lists the files on disk that fit them.
 * The parsed conversion is used again to print each candidate's number, and that printed text
 * decides whether the name belongs.
 */
#include "sequence_pattern.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

// Appends to before and after without clearing them, so the pattern must come in fresh.
// "a%%b%03d.png" gives before "a%b", conversion "%03d" and after ".png".
bool parse_sequence_pattern(const std::string& name, sequence_pattern* pattern)
{
    size_t slash = name.rfind('/');
    pattern->folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string file = name.substr(pattern->folder.size());
    if (pattern->folder.find('%') != std::string::npos)
        return false;
    bool found = false;
    std::string* text = &pattern->before;
    for (size_t i = 0; i < file.size(); i++) {
        if (file[i] != '%') {
            *text += file[i];
            continue;
        }
        if (i + 1 < file.size() && file[i + 1] == '%') {
            *text += '%';
            i++;
            continue;
        }
        // %d, %i or %u, with an optional zero flag and width.
        size_t end = i + 1;
        if (end < file.size() && file[end] == '0')
            end++;
        // At most three digits are taken, the zero flag included; a fourth then fails the letter
        // test below.
        while (end < file.size() && std::isdigit((unsigned char)file[end]) && end - i < 4)
            end++;
        if (found || end >= file.size() || std::strchr("diu", file[end]) == nullptr)
            return false;
        // The letter becomes d whichever was written, to match the int that sequence_files prints
        // with it.
        pattern->conversion = file.substr(i, end - i) + "d";
        found = true;
        text = &pattern->after;
        i = end;
    }
    return found;
}

std::vector<std::string> sequence_files(const sequence_pattern& pattern)
{
    std::vector<std::pair<long, std::string>> numbered;
    std::error_code error;
    const std::string folder = pattern.folder.empty() ? "." : pattern.folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string file = entry.path().filename().string();
        size_t fixed = pattern.before.size() + pattern.after.size();
        // At least one digit must remain between the fixed texts, and at most nine, so the number
        // fits an int.
        if (file.size() <= fixed || file.size() > fixed + 9)
            continue;
        if (file.compare(0, pattern.before.size(), pattern.before) != 0 ||
            file.compare(file.size() - pattern.after.size(), pattern.after.size(), pattern.after) != 0)
            continue;
        std::string digits = file.substr(pattern.before.size(), file.size() - fixed);
        // strtol would also accept a sign or leading spaces.
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        long number = std::strtol(digits.c_str(), nullptr, 10);
        char made[32];
        std::snprintf(made, sizeof made, pattern.conversion.c_str(), int(number));
        // With %03d, "7" prints as "007" and is dropped, while "1000" prints unchanged and stays.
        if (digits != made)
            continue;
        std::error_code kind_error;
        if (!entry.is_regular_file(kind_error))
            continue;
        numbered.emplace_back(number, pattern.folder + file);
    }
    // Sorts by number, not by text, so with %d 2 comes before 10.
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> files;
    for (auto& entry : numbered)
        files.push_back(std::move(entry.second));
    return files;
}

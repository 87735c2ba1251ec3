/*
 * Turns a photo folder into the list of people, pictures and source text a run needs. Paths are
 * built in one helper, so the existence test and the loader agree on the name. list_people sorts
 * its result, and choose_people splits by position in that list, so the halves depend on the sort.
 * Nothing is cached: each call goes back to the disk.
 */
#include "protocol/face_sets.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

static std::string photo_path(const std::string& dir, const std::string& person, const char* condition)
{
    return dir + "/" + person + "." + condition + ".png";
}

bool photo_exists(const std::string& dir, const std::string& person, const char* condition)
{
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts as a photo, while a folder
    // of that name does not.
    return stat(photo_path(dir, person, condition).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool list_people(const std::string& dir, std::vector<std::string>* people, std::string* error)
{
    people->clear();
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) {
        *error = std::string("cannot read folder ") + dir + ": " + std::strerror(errno);
        return false;
    }
    static const char suffix[] = ".normal.png";
    // sizeof counts the closing zero byte, which is no part of a file name.
    const size_t suffix_length = sizeof suffix - 1;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        // The length test comes before the subtraction below it, which would wrap around for a
        // shorter name. "subject12.normal.png" passes and yields the person "subject12".
        if (name.rfind("subject", 0) != 0 || name.size() <= suffix_length ||
            name.compare(name.size() - suffix_length, suffix_length, suffix) != 0)
            continue;
        std::string person = name.substr(0, name.size() - suffix_length);
        if (photo_exists(dir, person, "happy"))
            people->push_back(person);
    }
    closedir(folder);
    // readdir gives no fixed order. The sort is by text, so subject10 comes before subject2.
    std::sort(people->begin(), people->end());
    if (people->empty()) {
        *error = "no subjectN.normal.png with its subjectN.happy.png in " + dir;
        return false;
    }
    return true;
}

bool parse_people_choice(const char* text, people_choice* choice)
{
    // Compares against people_choice_name, so each spelling lives in one place. Unknown text
    // leaves *choice untouched.
    static const people_choice choices[] = {PEOPLE_ALL, PEOPLE_ODD, PEOPLE_EVEN};
    for (people_choice c : choices)
        if (std::strcmp(text, people_choice_name(c)) == 0) {
            *choice = c;
            return true;
        }
    return false;
}

const char* people_choice_name(people_choice choice)
{
    return choice == PEOPLE_ODD ? "odd" : choice == PEOPLE_EVEN ? "even" : "all";
}

std::vector<std::string> choose_people(const std::vector<std::string>& people, people_choice choice)
{
    std::vector<std::string> chosen;
    // i counts from 0, so the 1st, 3rd and 5th persons have even i: with three people "odd" takes
    // i = 0 and 2, "even" takes i = 1.
    for (size_t i = 0; i < people.size(); i++)
        if (choice == PEOPLE_ALL || (choice == PEOPLE_ODD) == (i % 2 == 0))
            chosen.push_back(people[i]);
    return chosen;
}

cv::Mat read_photo(const std::string& dir, const std::string& person, const char* condition)
{
    if (!photo_exists(dir, person, condition))
        return cv::Mat();
    // OpenCV would warn on its own about a file it cannot decode; the caller says it once.
    cv::utils::logging::LogLevel level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::Mat picture = cv::imread(photo_path(dir, person, condition), cv::IMREAD_COLOR);
    // The log level belongs to the whole process, so it is put back for other OpenCV calls.
    cv::utils::logging::setLogLevel(level);
    return picture;
}

// The README's paragraphs, each joined onto one line, the title left out.
static std::vector<std::string> readme_paragraphs(const std::string& dir)
{
    std::ifstream readme(dir + "/README.md");
    std::vector<std::string> paragraphs;
    std::string line, current;
    while (std::getline(readme, line)) {
        // A heading ends a paragraph just as a blank line does. A README that cannot be opened
        // gives no lines and so no paragraphs.
        if (line.empty() || line[0] == '#') {
            if (!current.empty())
                paragraphs.push_back(current);
            current.clear();
            continue;
        }
        current += (current.empty() ? "" : " ") + line;
    }
    // The last paragraph may end with the file instead of a blank line.
    if (!current.empty())
        paragraphs.push_back(current);
    return paragraphs;
}

std::string set_source_note(const std::string& dir)
{
    std::vector<std::string> paragraphs = readme_paragraphs(dir);
    std::string note;
    bool names_source = false;
    for (const std::string& paragraph : paragraphs) {
        bool source = paragraph.find("Source") != std::string::npos;
        // "Source" may stand anywhere in a paragraph, but "Terms" must open it; both are
        // case-sensitive.
        if (source || paragraph.rfind("Terms", 0) == 0) {
            note += (note.empty() ? "" : " ") + paragraph;
            names_source = names_source || source;
        }
    }
    if (!names_source && !paragraphs.empty())
        note = paragraphs[0] + (note.empty() ? "" : " ") + note;
    return note;
}

frame_label label_from_name(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is the name. Folder
    // names don't count: "smiles/neutral1.png" is neutral.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.find("smile") != std::string::npos)
        return FRAME_SMILE;
    if (name.find("neutral") != std::string::npos)
        return FRAME_NEUTRAL;
    return FRAME_UNLABELLED;
}

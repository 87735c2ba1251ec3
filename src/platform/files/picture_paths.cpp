/*
 * Turns a bare picture name into a path by probing with stat: first the name as given, then the
 * same name in each directory of a list. The list is built afresh for a lookup that gets that far,
 * unless a chosen one stands in its place, which holds until it is reset.
 */
#include "platform/files/picture_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

// Both come from the build (CMakeLists.txt, GNUInstallDirs).
#if !defined(SMILE_DATA_DIR) || !defined(SMILE_DATA_DIR_FROM_BIN)
#error "SMILE_DATA_DIR and SMILE_DATA_DIR_FROM_BIN must be defined"
#endif

// Unset means the built-in directories, while set but empty means none at all, a difference an
// empty vector alone could not carry.
static std::optional<std::vector<std::string>> chosen_directories;

// The directory of the running executable, or "" when /proc does not tell.
static std::string executable_directory()
{
    char path[4096];
    // readlink writes no terminator, so one byte of the buffer is kept back for it.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return "";
    // For "/prog" the slash must stay: cutting there would leave "", which the caller takes as
    // unknown.
    if (slash == path)
        return "/";
    *slash = '\0';
    return path;
}

std::vector<std::string> picture_directories()
{
    if (chosen_directories)
        return *chosen_directories;
    std::vector<std::string> directories;
    std::string beside = executable_directory();
    if (!beside.empty()) {
        directories.push_back(beside);
        directories.push_back(beside + "/" + SMILE_DATA_DIR_FROM_BIN);
    }
    directories.push_back(SMILE_DATA_DIR);
    return directories;
}

void set_picture_directories(const std::vector<std::string>& directories)
{
    chosen_directories = directories;
}

void reset_picture_directories()
{
    chosen_directories.reset();
}

static bool file_exists(const std::string& path)
{
    struct stat status;
    // stat follows links, so a link whose target is gone counts as absent.
    return stat(path.c_str(), &status) == 0;
}

std::string find_picture(const char* file_name)
{
    if (file_name == nullptr || file_name[0] == '\0')
        return file_name ? file_name : "";
    std::string name = file_name;
    if (name.find('/') != std::string::npos || file_exists(name))
        return name;
    for (const std::string& directory : picture_directories()) {
        std::string path = directory + "/" + name;
        if (file_exists(path))
            return path;
    }
    return name;
}

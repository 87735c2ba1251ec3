/*
 * Trims trailing slashes, then cuts after the last.
 */
#include "protocol/base_name.h"

std::string base_name(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    // Without a slash, npos + 1 wraps to 0.
    return trimmed.substr(trimmed.rfind('/') + 1);
}

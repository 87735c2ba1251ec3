#include "platform/files/printable_name.h"

#include <cstdio>
#include <vector>

std::string picture_name(const std::string& name, size_t max_length)
{
    std::vector<std::string> units;  // one shown byte each
    size_t length = 0;
    for (char c : name) {
        const unsigned char byte = (unsigned char)c;
        if (byte == '\\') {
            units.push_back("\\\\");
        } else if (byte < 32 || byte > 126) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            units.push_back(escaped);
        } else {
            units.push_back(std::string(1, c));
        }
        length += units.back().size();
    }
    std::string shown;
    if (length <= max_length) {
        for (const std::string& unit : units)
            shown += unit;
        return shown;
    }
    const std::string gap = "...";
    const size_t room = max_length > gap.size() ? max_length - gap.size() : 0;
    const size_t head_room = room / 3;
    size_t head = 0, head_length = 0;
    while (head < units.size() && head_length + units[head].size() <= head_room)
        head_length += units[head++].size();
    size_t tail = units.size(), tail_length = 0;
    while (tail > head && head_length + tail_length + units[tail - 1].size() <= room)
        tail_length += units[--tail].size();
    for (size_t i = 0; i < head; i++)
        shown += units[i];
    shown += gap;
    for (size_t i = tail; i < units.size(); i++)
        shown += units[i];
    return shown;
}

std::string printable_name(const std::string& name)
{
    std::string shown;
    for (char c : name) {
        const unsigned char byte = (unsigned char)c;
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 32 || byte == 127) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

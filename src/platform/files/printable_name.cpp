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

// The length of the well-formed UTF-8 character at p (2 to 4 bytes; no overlong
// form, no surrogate, nothing past U+10FFFF), or 0 when p starts none.
static size_t utf8_length(const unsigned char* p, size_t left)
{
    const unsigned char lead = p[0];
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || left < length || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; i++)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

static std::string escaped(unsigned char byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

std::string printable_name(const std::string& name)
{
    std::string shown;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name.data());
    for (size_t i = 0; i < name.size();) {
        const unsigned char byte = bytes[i];
        const size_t length = byte >= 0x80 ? utf8_length(bytes + i, name.size() - i) : 0;
        if (length == 2 && byte == 0xC2 && bytes[i + 1] <= 0x9F) {
            // U+0080 to U+009F, the C1 controls, in UTF-8: both bytes escaped.
            shown += escaped(bytes[i]) + escaped(bytes[i + 1]);
            i += 2;
        } else if (length > 0) {
            shown.append(name, i, length);  // a character the terminal shows itself
            i += length;
        } else {
            // A raw C1 control (0x9B is CSI, an escape sequence's start to an 8-bit
            // terminal) is escaped as a C0 one is.
            const bool control = byte < 32 || byte == 127 || (byte >= 0x80 && byte <= 0x9F);
            shown += byte == '\\' ? "\\\\" : control ? escaped(byte) : std::string(1, char(byte));
            i++;
        }
    }
    return shown;
}

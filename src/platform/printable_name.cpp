/*
 * Escapes a name byte by byte; bytes from 128 up pass unchanged, which keeps UTF-8 characters
 * whole.
 */
#include "platform/printable_name.h"

#include <cstdio>

std::string printable_name(const std::string& name)
{
    std::string shown;
    for (char c : name) {
        const unsigned char byte = (unsigned char)c;
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 32 || byte == 127) {
            // Room for four characters and the terminator: byte 27 becomes \x1b.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

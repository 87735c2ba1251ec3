#include "render/message_pictures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/files/bmp_reader.h"
#include "platform/files/picture_paths.h"
#include "platform/files/printable_name.h"

constexpr int SUBSTITUTE_SIZE = 8;

// Stands in for a picture that could not be read: a magenta and black checker
// that no real message looks like, so the fault shows on screen.
static void upload_substitute_picture()
{
    uint8_t texels[SUBSTITUTE_SIZE * SUBSTITUTE_SIZE * 3];
    for (int row = 0; row < SUBSTITUTE_SIZE; row++) {
        for (int column = 0; column < SUBSTITUTE_SIZE; column++) {
            uint8_t* texel = texels + 3 * (row * SUBSTITUTE_SIZE + column);
            bool lit = ((row + column) & 1) == 0;
            texel[0] = lit ? 255 : 0;
            texel[1] = 0;
            texel[2] = lit ? 255 : 0;
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, SUBSTITUTE_SIZE, SUBSTITUTE_SIZE, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

static std::string working_directory()
{
    char path[4096];
    return getcwd(path, sizeof path) != nullptr ? path : ".";
}

// The reader's line says what went wrong; this one, under it, says where: the
// file that was read, or for a picture found nowhere the places looked in.
static void report_where(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        const std::string full = path[0] == '/' ? path : working_directory() + "/" + path;
        std::fprintf(stderr, "  the file read: %s\n", printable_name(full).c_str());
        return;
    }
    std::string places = printable_name(working_directory()) + " (the working directory)";
    for (const std::string& directory : picture_directories())
        places += ", " + printable_name(directory);
    std::fprintf(stderr, "  looked in: %s\n", places.c_str());
}

GLuint load_message_texture(const char* file_name)
{
    // The working directory, then beside the program, then the installed data
    // directory; a picture found nowhere is reported under its own name.
    const std::string path = find_picture(file_name);
    std::optional<bmp_picture> picture = read_bmp_picture(path.c_str());
    if (!picture)
        report_where(path);
    glEnable(GL_TEXTURE_2D);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (picture) {
        // Rows are packed: any width arrives exact.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, picture->width, picture->height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     picture->pixels.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    } else {
        upload_substitute_picture();
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return name;
}

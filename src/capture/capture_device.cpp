#include "capture/capture_device.h"

#include <cstdio>
#include <cstring>

#include "state/app_state.h"
#include "capture/driver/capture_driver.h"
#include "capture/driver/clipboard.h"
#include "capture/driver/dib_block.h"

// The source connected but may still fail (a late opening, no first frame); the
// size line is still to be printed with the first frame.
static bool failure_to_report = false;
static bool size_line_due = false;

// Out at once, also when the console is a file or a pipe. With --verdicts standard
// output carries only the verdicts, so the line goes to standard error.
static void say_no_connection()
{
    std::FILE* console = print_verdicts == 1 ? stderr : stdout;
    std::fputs("no connection.\n", console);
    std::fflush(console);
}

bool connect_capture_device()
{
    size_line_due = true;
    capture_window = capture_create_window("Capture", 0, 0, 1, 1);
    bool connected = capture_is_window(capture_window) && capture_driver_connect(capture_window, 0);
    if (!connected)
        say_no_connection();
    failure_to_report = connected;
    return connected;
}

bool capture_device_just_failed()
{
    if (!failure_to_report || !capture_source_failed(capture_window))
        return false;
    failure_to_report = false;
    say_no_connection();
    return true;
}

bool capture_device_just_recovered()
{
    return capture_source_recovered(capture_window);
}

std::string capture_device_source_name()
{
    return capture_source_name(0);
}

void print_frame_size_once()
{
    if (!size_line_due)
        return;
    size_line_due = false;
    // With --verdicts standard output is the verdicts' alone: a reader's first line is one.
    std::FILE* console = print_verdicts == 1 ? stderr : stdout;
    std::fprintf(console, "%d %d cmos_width and cmos_height\n", cmos_width, cmos_height);
    std::fflush(console);
}

// The block must hold the header it claims and every pixel that header promises:
// 24-bit, uncompressed, rows packed, bottom-up.
static bool dib_block_is_usable(const uint8_t* block, size_t block_size)
{
    if (block == nullptr || block_size < sizeof(bitmap_info_header))
        return false;
    bitmap_info_header header;
    std::memcpy(&header, block, sizeof header);
    if (header.size != sizeof(bitmap_info_header) || header.bit_count != 24 || header.compression != 0)
        return false;
    if (header.width < 0 || header.height < 0)
        return false;
    uint64_t pixel_bytes = uint64_t(uint32_t(header.width)) * uint64_t(uint32_t(header.height)) * 3;
    return pixel_bytes <= block_size - sizeof(bitmap_info_header);
}

bool grab_frame()
{
    // A source that gave no new frame (a slow one, a file at its end): the
    // clipboard's block was handled already, so the step has nothing to do. With
    // no source behind the window, the clipboard is read as it stands.
    if (capture_is_window(capture_window) && !capture_grab_frame(capture_window) &&
        capture_source_connected(capture_window))
        return false;
    if (capture_is_window(capture_window))
        capture_edit_copy(capture_window);

    if (!clipboard_open())
        return false;
    clipboard_handle = clipboard_get_dib();
    size_t block_size = 0;
    const uint8_t* block = clipboard_lock(clipboard_handle, &block_size);
    if (!dib_block_is_usable(block, block_size)) {
        release_frame();
        return false;
    }
    dib_header = reinterpret_cast<const bitmap_info_header*>(block);
    dib_pixels = block + sizeof(bitmap_info_header);
    cmos_width = dib_header->width;
    cmos_height = dib_header->height;
    return true;
}

void release_frame()
{
    clipboard_unlock(clipboard_handle);
    clipboard_close();
    dib_header = nullptr;
    dib_pixels = nullptr;
}

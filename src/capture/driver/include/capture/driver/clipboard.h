// An in-process clipboard: holds the one bitmap block that the capture driver
// copied last. The desktop's own clipboard is never touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct clipboard_block;

bool clipboard_open();
void clipboard_close();
// Replaces the held bitmap block; the clipboard need not be open.
void clipboard_set_dib(const uint8_t* bytes, size_t size);
// Makes room for a new block of `size` bytes and returns where to write it;
// null while the held block is locked.
uint8_t* clipboard_reserve_dib(size_t size);
// Forgets the held block, as before the first frame.
void clipboard_clear();
// The held bitmap block, or null when there is none. Needs the clipboard open.
clipboard_block* clipboard_get_dib();
// The block's bytes while locked; its size in bytes goes to *size.
const uint8_t* clipboard_lock(clipboard_block* block, size_t* size);
void clipboard_unlock(clipboard_block* block);

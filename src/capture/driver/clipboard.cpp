/*
 * Keeps a single bitmap block in static storage for the whole process. A writer may replace it
 * whenever it is not locked, open or not; a reader opens, gets, locks, reads, unlocks and closes,
 * in that order.
 */
#include "capture/driver/clipboard.h"

struct clipboard_block {
    std::vector<uint8_t> bytes;
    int lock_count = 0;
};

static clipboard_block held_block;
static bool block_present = false;
static bool clipboard_is_open = false;

bool clipboard_open()
{
    if (clipboard_is_open)
        return false;
    clipboard_is_open = true;
    return true;
}

void clipboard_close()
{
    clipboard_is_open = false;
}

void clipboard_set_dib(const uint8_t* bytes, size_t size)
{
    // A locked block is being read: keep its bytes where they are.
    if (held_block.lock_count > 0)
        return;
    held_block.bytes.assign(bytes, bytes + size);
    block_present = true;
}

uint8_t* clipboard_reserve_dib(size_t size)
{
    if (held_block.lock_count > 0)
        return nullptr;
    // Frames of one size reuse the same storage, since the vector need not grow.
    held_block.bytes.resize(size);
    block_present = true;
    return held_block.bytes.data();
}

void clipboard_clear()
{
    if (held_block.lock_count > 0)
        return;
    held_block.bytes.clear();
    held_block.bytes.shrink_to_fit();
    block_present = false;
}

clipboard_block* clipboard_get_dib()
{
    if (!clipboard_is_open || !block_present)
        return nullptr;
    return &held_block;
}

const uint8_t* clipboard_lock(clipboard_block* block, size_t* size)
{
    if (block == nullptr) {
        *size = 0;
        return nullptr;
    }
    block->lock_count++;
    *size = block->bytes.size();
    return block->bytes.data();
}

void clipboard_unlock(clipboard_block* block)
{
    // Without the count check, an extra unlock would leave -1, and the next lock would bring it to
    // 0, which reads as unlocked.
    if (block != nullptr && block->lock_count > 0)
        block->lock_count--;
}

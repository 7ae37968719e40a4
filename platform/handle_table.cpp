/*
 * Keeps the process-wide table that maps HANDLE values to shared kernel objects, guarded by one
 * mutex. handle_insert fills the lowest empty slot, handle_lookup hands out a shared owner, and
 * handle_erase empties a slot so a later insert can reuse it. The object closes its descriptors
 * when its last owner lets go.
 */
#include "platform/handle_table.h"

#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<std::shared_ptr<handle_obj_t>> g_slots;

} // namespace

handle_obj_t::~handle_obj_t()
{
    if (fd >= 0)
        close(fd);
    if (direct_fd >= 0)
        close(direct_fd);
}

HANDLE handle_insert(std::shared_ptr<handle_obj_t> obj)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t i = 0;
    while (i < g_slots.size() && g_slots[i])
        i++;
    if (i == g_slots.size())
        g_slots.emplace_back();
    g_slots[i] = std::move(obj);
    // Slot i becomes (i + 1) x 4, so slot 0 gives 4 and slot 2 gives 12, and no handle is 0 or
    // negative.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>((i + 1) * 4));
}

static bool slot_of(HANDLE h, size_t *slot)
{
    intptr_t v = reinterpret_cast<intptr_t>(h);
    // 12 maps back to slot 12 / 4 - 1 = 2, and that slot must exist and be filled.
    if (v <= 0 || v % 4 != 0)
        return false;
    *slot = static_cast<size_t>(v / 4 - 1);
    return *slot < g_slots.size() && g_slots[*slot];
}

std::shared_ptr<handle_obj_t> handle_lookup(HANDLE h)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t slot;
    if (!slot_of(h, &slot)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return g_slots[slot];
}

bool handle_erase(HANDLE h)
{
    std::shared_ptr<handle_obj_t> gone; // released outside the lock
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t slot;
    if (!slot_of(h, &slot)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The swap empties the slot, and the descriptors close when `gone` dies after the lock, or
    // later if a caller still holds the object.
    gone.swap(g_slots[slot]);
    return true;
}

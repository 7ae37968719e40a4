#pragma once
// Helpers of the carving-pass tests: a sparse disk of any size whose reads are
// counted and can pause or stop the scan, test formats whose block checks obey
// markers in the data and record what they saw, and the set-up of one pass.
#include "file_recovery/carve/carved_file.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/carve/user_signatures.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace passtest {

// ---- A disk of zeros with bytes stamped at chosen offsets --------------------------

struct SparseDisk {
    std::map<uint64_t, std::string> stamps;
    std::atomic<uint64_t> reads{0};
    std::mutex mutex;
    std::vector<std::pair<uint64_t, uint32_t>> log; // offset, count of every read
    std::function<void(uint64_t)> on_read;          // called with the read's number (1, 2, ...)
};

inline SparseDisk *sparse_of(disk_dev_t *disk)
{
    return static_cast<SparseDisk *>(disk->data);
}

inline int32_t sparse_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    SparseDisk *d = sparse_of(disk);
    const uint64_t n = ++d->reads;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->log.emplace_back(offset, count);
    }
    auto *out = static_cast<uint8_t *>(buffer);
    memset(out, 0, count);
    const uint64_t end = offset + count;
    // Stamps are short; any that starts up to 1 MiB before the read may reach into it.
    auto it = d->stamps.lower_bound(offset > (1u << 20) ? offset - (1u << 20) : 0);
    for (; it != d->stamps.end() && it->first < end; ++it) {
        const uint64_t s = it->first;
        const uint64_t e = s + it->second.size();
        const uint64_t from = s > offset ? s : offset;
        const uint64_t to = e < end ? e : end;
        if (from < to)
            memcpy(out + (from - offset), it->second.data() + (from - s), to - from);
    }
    if (d->on_read)
        d->on_read(n);
    if (offset >= disk->disk_size)
        return 0;
    return static_cast<int32_t>(disk->disk_size - offset < count ? disk->disk_size - offset : count);
}

inline int32_t sparse_pwrite(disk_dev_t *, const void *, uint32_t, uint64_t)
{
    return -1;
}

inline void sparse_clean(disk_dev_t *disk)
{
    delete sparse_of(disk);
    free(disk);
}

inline disk_dev_t *sparse_disk_new(uint64_t size, uint32_t sector_size = 512)
{
    auto *disk = static_cast<disk_dev_t *>(calloc(1, sizeof(disk_dev_t)));
    disk->data = new SparseDisk;
    disk->disk_size = size;
    disk->real_size = size;
    disk->sector_size = sector_size;
    disk->pread = sparse_pread;
    disk->pwrite = sparse_pwrite;
    disk->clean = sparse_clean;
    return disk;
}

// ---- Test formats ------------------------------------------------------------------

// What one block check saw.
struct BlockCall {
    std::string extension;
    std::string previous; // first 4 bytes of the previous block
    std::string current;  // first 4 bytes of the current block
};

struct State {
    std::vector<BlockCall> calls;
    // Set by a test that checks the window against the disk: the bytes of the disk.
    const std::vector<uint8_t> *disk_bytes = nullptr;
    uint64_t window_mismatches = 0;
    uint32_t detections = 0; // header checks called with detection set
    std::function<void()> on_block_check;
    std::function<void(const uint8_t *, uint32_t)> on_header_check;
};

inline State &state()
{
    static State s;
    return s;
}

// A format with one signature at offset 0. Its block check obeys markers at the start
// of a block: "STOP" ends the file with it, "FAIL" rejects the file, "TRIM" makes the
// file's size 0 before this block is counted (so later blocks go back when it ends);
// "BACK" as the block's bytes 4 to 7 ends the file before the block (its end known
// only from this block's bytes) unless the file starts there; and "HOLD" as its bytes 8
// to 11 is a walk that places its next record as many bytes past the block's start as
// bytes 12 to 15 say (little-endian), taking a record there whose bytes 4 to 7 are
// "MINE".
struct Format {
    format_desc_t desc;
    std::string signature;
    bool follow = true;     // has the marker block check
    bool verify = false;    // checks the window against disk_bytes
};

inline std::vector<Format *> &formats()
{
    static std::vector<Format *> f;
    return f;
}

inline std::string head4(const uint8_t *p)
{
    return std::string(reinterpret_cast<const char *>(p), 4);
}

// True when p holds the disk's count bytes at offset (zeros past the disk's end).
inline bool window_matches(const uint8_t *p, uint64_t offset, uint64_t count)
{
    const std::vector<uint8_t> &b = *state().disk_bytes;
    const uint64_t inside = offset >= b.size() ? 0 : std::min<uint64_t>(count, b.size() - offset);
    if (inside > 0 && memcmp(p, b.data() + offset, inside) != 0)
        return false;
    for (uint64_t i = inside; i < count; i++)
        if (p[i] != 0)
            return false;
    return true;
}

inline bool record_check_markers(const uint8_t *, const uint8_t *block, uint32_t, const carved_file_t *)
{
    return memcmp(block + 4, "MINE", 4) == 0;
}

inline int block_check_markers(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const uint32_t bs = buffer_size / 2;
    const uint8_t *cur = buffer + bs;
    state().calls.push_back({file->extension != nullptr ? file->extension : "", head4(buffer), head4(cur)});
    if (state().on_block_check)
        state().on_block_check();
    if (state().disk_bytes != nullptr) {
        // The newest block of the file is the current block; the one before it on the
        // disk is the previous block whenever the file is contiguous there.
        const file_block_t *last = list_entry(file->location.link.prev, file_block_t, link);
        const uint64_t at = last->end + 1 - bs;
        if (!window_matches(cur, at, bs))
            state().window_mismatches++;
        if (at >= last->start + bs && at >= bs && !window_matches(buffer, at - bs, bs))
            state().window_mismatches++;
    }
    if (memcmp(cur + 8, "HOLD", 4) == 0) {
        uint32_t next = 0;
        memcpy(&next, cur + 12, 4);
        file->inside_end = file->size + next;
        file->record_check = record_check_markers;
    }
    if (memcmp(cur, "STOP", 4) == 0)
        return DC_STOP;
    if (memcmp(cur, "FAIL", 4) == 0)
        return DC_ERROR;
    if (memcmp(cur, "TRIM", 4) == 0)
        file->size = 0;
    if (file->size != 0 && memcmp(cur + 4, "BACK", 4) == 0) {
        file->expected_size = file->size;
        return DC_STOP;
    }
    return DC_CONTINUE;
}

inline int header_check_formats(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                                const carved_file_t *, carved_file_t *new_file)
{
    if (detection != 0)
        state().detections++;
    if (state().on_header_check)
        state().on_header_check(buffer, buffer_size);
    for (Format *f : formats()) {
        if (memcmp(buffer, f->signature.data(), f->signature.size()) != 0)
            continue;
        if (f->verify && state().disk_bytes != nullptr && !window_matches(buffer, new_file->location.start, buffer_size))
            state().window_mismatches++;
        const uint64_t start = new_file->location.start;
        carved_file_reset(new_file);
        new_file->location.start = start;
        new_file->extension = f->desc.extension;
        new_file->block_check = f->follow ? block_check_markers : nullptr;
        return 1;
    }
    return 0;
}

inline void register_format(format_stat_t *stat)
{
    for (Format *f : formats())
        if (&f->desc == stat->descriptor)
            register_signature(0, f->signature.data(), static_cast<uint32_t>(f->signature.size()),
                               header_check_formats, stat);
}

// ---- One pass ----------------------------------------------------------------------

struct Found {
    uint64_t start;
    uint64_t size;
    std::string name;
    std::string extension;
    bool operator==(const Found &o) const
    {
        return start == o.start && size == o.size && name == o.name && extension == o.extension;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Found &f)
{
    return os << "{" << f.start << ", " << f.size << ", " << f.name << ", " << f.extension << "}";
}

inline std::vector<Found> found_files()
{
    std::vector<Found> out;
    for (list_head_t *p = found_file_list_next(&found_file_list); p != &found_file_list; p = found_file_list_next(p)) {
        const carved_file_t *f = list_entry(p, carved_file_t, link);
        out.push_back({f->location.start, f->size, f->name, f->extension != nullptr ? f->extension : ""});
    }
    return out;
}

// The process-wide records set for one pass over disk (owned), partition from offset
// 0 over the whole disk unless the test changes it; freed again at the end.
struct PassSetup {
    std::vector<std::unique_ptr<Format>> owned;
    std::vector<format_enable_t> enable;
    part_rec_t part{};
    disk_dev_t *disk;
    format_stat_t *stats = nullptr;

    explicit PassSetup(disk_dev_t *d) : disk(d)
    {
        formats().clear();
        state() = State{};
        part.part_size = d->disk_size;
        scan_params.disk = d;
        scan_params.partition = &part;
        scan_params.blocksize = 0;
        scan_params.pass = 0;
        scan_params.offset.store(SCAN_OFFSET_UNSET);
        scan_params.command_cursor = nullptr;
        run_control_reset(&scan_params);
        scan_options = scan_options_t{1, 0, 0, 0, 0, 0, nullptr};
    }
    ~PassSetup()
    {
        signature_index_free();
        user_signatures_free();
        free(stats);
        search_space_free(&list_search_space);
        found_list_free();
        scan_params.disk = nullptr;
        scan_params.partition = nullptr;
        scan_params.file_stats = nullptr;
        disk->clean(disk);
        formats().clear();
        state() = State{};
    }
    PassSetup(const PassSetup &) = delete;
    PassSetup &operator=(const PassSetup &) = delete;

    Format *add(const char *extension, const std::string &signature, uint64_t max_size = 0, uint64_t guard = 0)
    {
        owned.push_back(std::make_unique<Format>());
        Format *f = owned.back().get();
        f->desc = format_desc_t{extension, "", guard, max_size, 1, 1, register_format};
        f->signature = signature;
        formats().push_back(f);
        return f;
    }
    // A format registered through its own routine (the user's signatures).
    void add_descriptor(const format_desc_t *desc) { extra.push_back(desc); }
    std::vector<const format_desc_t *> extra;

    // The enable list of every added format; the pass registers from it.
    format_enable_t *enable_list()
    {
        enable.clear();
        for (const format_desc_t *d : extra)
            enable.push_back({1, d});
        for (auto &f : owned)
            enable.push_back({1, &f->desc});
        enable.push_back({0, nullptr});
        scan_options.enable_list = enable.data();
        return enable.data();
    }
    // For tests of the loops alone: the index built, the block size set and the search
    // space given as ranges.
    void prepare(uint32_t blocksize, const std::vector<std::pair<uint64_t, uint64_t>> &ranges)
    {
        stats = register_enabled_formats(enable_list());
        scan_params.file_stats = stats;
        scan_params.blocksize = blocksize;
        for (auto &r : ranges) {
            auto *a = static_cast<alloc_data_t *>(calloc(1, sizeof(alloc_data_t)));
            a->start = r.first;
            a->end = r.second;
            a->data = 1;
            list_append(&a->link, &list_search_space);
        }
    }
};

} // namespace passtest

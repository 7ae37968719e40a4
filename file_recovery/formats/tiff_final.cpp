/*
 * Finds where a written TIFF-structured file ends by reading it through its handle and taking the
 * highest file offset reached by any IFD, out-of-line value, strip, tile, JPEG, image or alpha
 * block the IFDs reference. final_check_tiff reads the 8-byte header, takes the byte order from
 * "II" or "MM" and starts tiff_walk::scan_ifd at the first IFD. scan_ifd recurses into sub-IFDs
 * (depth) and follows next-IFD links (chain), and every call draws on one shared ifds_left budget.
 * Results are merged with raise_to, and -1 marks a failed walk. The size is zeroed when the walk
 * fails or ends past the written bytes, and is cut to that end only for the listed extensions.
 */
#include "file_recovery/formats/tiff.h"

#include "file_recovery/formats/format_read.h"

#include <cstring>
#include <memory>

namespace {

// At most (8192 - 2) / 12 = 682 entries of one IFD are seen.
#define TIFF_IFD_READ 8192u
// scan_ifd refuses depth > 4, so IFD0 plus four nested levels are walked.
#define TIFF_MAX_DEPTH 4u
// Next-IFD links followed from one IFD; a sub-IFD starts its own chain at 0.
#define TIFF_MAX_CHAIN 16u
// Pointers read from one sub-IFD array entry; any beyond these are ignored.
#define TIFF_MAX_SUB_IFDS 32u
// Only the first 2048 offset/count pairs of a strip or tile array are summed.
#define TIFF_MAX_STRIPS 2048u

struct tiff_entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

struct tiff_walk {
    carved_file_t *file;
    bool big_endian;
    uint32_t ifds_left; // IFD reads this final check may still make

    uint16_t u16(const uint8_t *p) const { return big_endian ? load_be16(p) : load_u16(p); }
    uint32_t u32(const uint8_t *p) const { return big_endian ? load_be32(p) : load_u32(p); }
    tiff_entry entry(const uint8_t *p) const { return {u16(p), u16(p + 2), u32(p + 4), u32(p + 8)}; }

    // A single value stored in the entry's value field, by its type.
    uint32_t inline_value(const uint8_t *p) const
    {
        // Type codes 1, 6 and 7 are one byte, 3 and 8 two bytes, and 4, 9 and 13 four bytes;
        // one-byte and two-byte values are zero-extended, and any other type reads 0.
        switch (u16(p + 2)) {
        case 1:
        case 6:
        case 7:
            return p[8];
        case 3:
        case 8:
            return u16(p + 8);
        case 4:
        case 9:
        case 13:
            return u32(p + 8);
        default:
            return 0;
        }
    }

    // n 32-bit values at off; false on a short read.
    bool read_longs(uint64_t off, uint32_t n, uint32_t *out) const
    {
        // Callers pass n of at most TIFF_MAX_SUB_IFDS, so n * 4 stays small.
        std::unique_ptr<uint8_t[]> raw(new uint8_t[n * 4u]);
        if (file_read_at(file->handle, off, raw.get(), n * 4u) != static_cast<int64_t>(n) * 4)
            return false;
        for (uint32_t i = 0; i < n; i++)
            out[i] = u32(raw.get() + 4u * i);
        return true;
    }

    // The first n values of an array entry of type SHORT or LONG (the TIFF format
    // allows both for strip and tile arrays), from the entry's value field when they
    // fit in it, else from the file; false on another type or a short read.
    bool read_array(const uint8_t *entry_bytes, uint32_t n, uint32_t *out) const
    {
        const tiff_entry e = entry(entry_bytes);
        if (e.type != 3 && e.type != 4)
            return false;
        const uint32_t width = e.type == 3 ? 2u : 4u;
        const uint8_t *at = entry_bytes + 8;
        std::unique_ptr<uint8_t[]> raw;
        // The choice uses the entry's full count: two SHORTs (4 bytes) sit in the value field,
        // while three (6 bytes) are read from the file at e.value.
        if (static_cast<uint64_t>(e.count) * width > 4) {
            raw.reset(new uint8_t[n * width]);
            // Only n values are read, so an array longer than TIFF_MAX_STRIPS is read in part.
            if (file_read_at(file->handle, e.value, raw.get(), n * width) != static_cast<int64_t>(n) * width)
                return false;
            at = raw.get();
        }
        for (uint32_t i = 0; i < n; i++)
            out[i] = width == 2 ? u16(at + 2u * i) : u32(at + 4u * i);
        return true;
    }

    int64_t strips_end(const uint8_t *offsets_entry, const uint8_t *counts_entry) const;
    int64_t scan_ifd(uint64_t ifd, uint32_t depth, uint32_t chain);
};

// Keeps the larger end; callers only pass ends computed from unsigned fields, and highest starts
// at 0.
void raise_to(int64_t *highest, uint64_t end)
{
    if (static_cast<uint64_t>(*highest) < end)
        *highest = static_cast<int64_t>(end);
}

// The end of the last strip (or tile) of an array; ends are summed in 64 bits.
int64_t tiff_walk::strips_end(const uint8_t *offsets_entry, const uint8_t *counts_entry) const
{
    const tiff_entry offsets = entry(offsets_entry), counts = entry(counts_entry);
    // Each offset needs its own count; a mismatch or an empty array fails the whole walk through
    // scan_ifd.
    if (offsets.count != counts.count || offsets.count == 0)
        return -1;
    const uint32_t n = offsets.count < TIFF_MAX_STRIPS ? offsets.count : TIFF_MAX_STRIPS;
    std::unique_ptr<uint32_t[]> off(new uint32_t[n]);
    std::unique_ptr<uint32_t[]> len(new uint32_t[n]);
    if (!read_array(offsets_entry, n, off.get()) || !read_array(counts_entry, n, len.get()))
        return -1;
    int64_t highest = 0;
    for (uint32_t i = 0; i < n; i++)
        raise_to(&highest, static_cast<uint64_t>(off[i]) + len[i]);
    return highest;
}

// The highest end of the data the IFD at ifd (and the IFDs it leads to) references,
// or -1.
int64_t tiff_walk::scan_ifd(uint64_t ifd, uint32_t depth, uint32_t chain)
{
    // Offsets below 8 would point into the header. The limits are checked before the budget is
    // spent, so every call that passes them costs one unit, even when its offset then lies past
    // the file.
    if (depth > TIFF_MAX_DEPTH || chain > TIFF_MAX_CHAIN || ifd < 8 || ifds_left == 0)
        return -1;
    ifds_left--;
    // Nothing is read past the written bytes.
    if (ifd >= file->size)
        return -1;
    // Reads the smaller of what remains and 8192 bytes: an IFD 100 bytes before the written end
    // reads 100 bytes.
    const uint64_t want = file->size - ifd < TIFF_IFD_READ ? file->size - ifd : TIFF_IFD_READ;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[TIFF_IFD_READ]);
    const int64_t got = file_read_at(file->handle, ifd, buf.get(), want);
    if (got < 2)
        return -1;
    const uint32_t declared = u16(buf.get());
    // Only whole entries in what was read are used: got = 100 gives room = 8, and a declared count
    // of 20 is cut to 8.
    const uint32_t room = static_cast<uint32_t>((got - 2) / 12);
    const uint32_t count = declared < room ? declared : room;
    if (count == 0)
        return -1;

    // The IFD's own bytes count too: writers often put it last.
    int64_t highest = 0;
    // The declared count is used here, not count: an IFD at 1000 declaring 10 entries reaches 1000
    // + 2 + 120 + 4 = 1126.
    raise_to(&highest, ifd + 2 + 12ull * declared + 4);
    // 0xFFFFFFFF marks a strip or tile offset as not seen; the JPEG, image and alpha fields count
    // only once their length is nonzero.
    uint32_t strip_offset = 0xFFFFFFFF, strip_count = 0, tile_offset = 0xFFFFFFFF, tile_count = 0;
    uint32_t jpeg_offset = 0, jpeg_length = 0, image_offset = 0, image_count = 0;
    uint32_t alpha_offset = 0, alpha_count = 0;
    const uint8_t *strip_offsets = nullptr, *strip_counts = nullptr;
    const uint8_t *tile_offsets = nullptr, *tile_counts = nullptr;
    // For "arw", a single SubIFDs value only raises the end to the pointer itself and is not
    // walked.
    const bool arw = file->extension != nullptr && strcmp(file->extension, "arw") == 0;

    for (uint32_t k = 0; k < count; k++) {
        const uint8_t *p = buf.get() + 2 + 12u * k;
        const tiff_entry e = entry(p);
        // Data over 4 bytes lies elsewhere in the file, at e.value, and its end counts.
        const uint64_t data_size = static_cast<uint64_t>(e.count) * tiff_type_size(e.type);
        if (data_size > 4)
            raise_to(&highest, e.value + data_size);
        // A single inline value fills the scalar fields, so a one-strip image gives its offset and
        // length here.
        if (e.count == 1 && data_size <= 4) {
            const uint32_t v = inline_value(p);
            int64_t sub = 0;
            switch (e.tag) {
            case TIFF_TAG_STRIP_OFFSETS: strip_offset = v; break;
            case TIFF_TAG_STRIP_BYTE_COUNTS: strip_count = v; break;
            case TIFF_TAG_TILE_OFFSETS: tile_offset = v; break;
            case TIFF_TAG_TILE_BYTE_COUNTS: tile_count = v; break;
            case TIFF_TAG_JPEG_OFFSET: jpeg_offset = v; break;
            case TIFF_TAG_JPEG_LENGTH: jpeg_length = v; break;
            case TIFF_TAG_IMAGE_OFFSET: image_offset = v; break;
            case TIFF_TAG_IMAGE_BYTE_COUNT: image_count = v; break;
            case TIFF_TAG_ALPHA_OFFSET: alpha_offset = v; break;
            case TIFF_TAG_ALPHA_BYTE_COUNT: alpha_count = v; break;
            case TIFF_TAG_SUB_IFDS:
                if (arw) {
                    raise_to(&highest, v);
                    break;
                }
                [[fallthrough]];
            case TIFF_TAG_PRIVATE_IFD:
            case TIFF_TAG_EXIF_IFD:
                // These sub-IFDs are required: one that can't be read fails the whole walk.
                sub = scan_ifd(v, depth + 1, 0);
                if (sub < 0)
                    return -1;
                raise_to(&highest, static_cast<uint64_t>(sub));
                break;
            case TIFF_TAG_GPS_IFD:
            case TIFF_TAG_INTEROP_IFD:
                // Their IFDs may come last in the file; one that can't be read
                // holds nothing that would be lost.
                sub = scan_ifd(v, depth + 1, 0);
                if (sub > 0)
                    raise_to(&highest, static_cast<uint64_t>(sub));
                break;
            default: break;
            }
        } else if (e.count >= 2) {
            // The saved pointers point into buf, so they are used only before it is freed at
            // return.
            switch (e.tag) {
            case TIFF_TAG_STRIP_OFFSETS: strip_offsets = p; break;
            case TIFF_TAG_STRIP_BYTE_COUNTS: strip_counts = p; break;
            case TIFF_TAG_TILE_OFFSETS: tile_offsets = p; break;
            case TIFF_TAG_TILE_BYTE_COUNTS: tile_counts = p; break;
            case TIFF_TAG_SUB_IFDS:
            case TIFF_TAG_PRIVATE_IFD:
            case TIFF_TAG_EXIF_IFD: {
                // Only LONG pointer arrays are followed; other types are skipped, not failed.
                if (e.type != 4)
                    break;
                const uint32_t n = e.count < TIFF_MAX_SUB_IFDS ? e.count : TIFF_MAX_SUB_IFDS;
                uint32_t subs[TIFF_MAX_SUB_IFDS];
                if (!read_longs(e.value, n, subs))
                    return -1;
                for (uint32_t i = 0; i < n; i++) {
                    const int64_t sub = scan_ifd(subs[i], depth + 1, 0);
                    if (sub < 0)
                        return -1;
                    raise_to(&highest, static_cast<uint64_t>(sub));
                }
                break;
            }
            default: break;
            }
        }
    }

    // A zero length means the tag was absent; offset + length is summed in 64 bits.
    if (alpha_count != 0)
        raise_to(&highest, static_cast<uint64_t>(alpha_offset) + alpha_count);
    if (image_count != 0)
        raise_to(&highest, static_cast<uint64_t>(image_offset) + image_count);
    if (jpeg_length != 0)
        raise_to(&highest, static_cast<uint64_t>(jpeg_offset) + jpeg_length);
    if (strip_count != 0 && strip_offset != 0xFFFFFFFF)
        raise_to(&highest, static_cast<uint64_t>(strip_offset) + strip_count);
    if (tile_count != 0 && tile_offset != 0xFFFFFFFF)
        raise_to(&highest, static_cast<uint64_t>(tile_offset) + tile_count);
    // An array counts only when both its offsets and its counts were seen.
    const struct {
        const uint8_t *offsets, *counts;
    } arrays[] = {{strip_offsets, strip_counts}, {tile_offsets, tile_counts}};
    for (const auto &a : arrays) {
        if (a.offsets == nullptr || a.counts == nullptr)
            continue;
        const int64_t end = strips_end(a.offsets, a.counts);
        if (end < 0)
            return -1;
        raise_to(&highest, static_cast<uint64_t>(end));
    }

    // The next IFD, when its offset was read with the entries.
    const uint64_t next_at = 2 + 12ull * count;
    if (in_bounds(static_cast<uint64_t>(got), next_at, 4)) {
        const uint32_t next = u32(buf.get() + next_at);
        // The next IFD keeps this depth and adds one to chain; a failure there is ignored, so what
        // was found so far stands.
        if (next != 0) {
            const int64_t more = scan_ifd(next, depth, chain + 1);
            if (more >= 0)
                raise_to(&highest, static_cast<uint64_t>(more));
        }
    }
    return highest;
}

} // namespace

// Sets file->size to the walk's end, or to 0 on failure.
void final_check_tiff(carved_file_t *file)
{
    uint8_t head[8];
    const int64_t got = file_read_at(file->handle, 0, head, sizeof(head));
    if (got < 8) {
        file->size = 0;
        return;
    }
    int64_t end = 0;
    // Any other magic leaves end at 0, so the size becomes 0.
    if (memcmp(head, "II", 2) == 0 || memcmp(head, "MM", 2) == 0) {
        // One budget of TIFF_WALK_IFD_BUDGET reads is shared by every recursive scan_ifd call of
        // this check.
        tiff_walk walk{file, head[0] == 'M', TIFF_WALK_IFD_BUDGET};
        end = walk.scan_ifd(walk.u32(head + 4), 0, 0);
    }
    // A failed walk counts as pointing past the file.
    if (end <= 0 || static_cast<uint64_t>(end) > file->size) {
        file->size = 0;
        return;
    }
    // Only these extensions are cut to the walk's end; the others keep their written size once the
    // walk succeeds.
    static const char *const cut_to_end[] = {"cr2", "dcr", "nef", "orf", "pef", "sr2", "tif", "wdp"};
    const char *ext = file->extension != nullptr ? file->extension : "";
    for (const char *e : cut_to_end) {
        if (strcmp(ext, e) == 0) {
            file->size = static_cast<uint64_t>(end);
            return;
        }
    }
}

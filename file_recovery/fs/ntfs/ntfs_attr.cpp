// Raw master-file-table records: reading one with its fix-up, checking it before any
// length in it is believed, and finding its attributes by type.
#include "file_recovery/fs/ntfs/ntfs_internal.h"

#include "file_recovery/disk/log.h"

// Offsets inside a record header and an attribute header.
enum : uint32_t {
    REC_ATTRS_OFFSET = 20,
    REC_BYTES_IN_USE = 24,
    REC_BYTES_ALLOCATED = 28,
    REC_HEADER_MIN = 42, // the header up to the update sequence of NTFS 3.0
    ATTR_LENGTH = 4,
    ATTR_NON_RESIDENT = 8,
    ATTR_NAME_LENGTH = 9,
    ATTR_NAME_OFFSET = 10,
    ATTR_RESIDENT_HEADER = 24,
    ATTR_VALUE_LENGTH = 16,
    ATTR_VALUE_OFFSET = 20,
    ATTR_MAPPING_PAIRS_OFFSET = 32,
    ATTR_NON_RESIDENT_HEADER = 64,
    FILE_NAME_HEADER = 66,       // the name's UTF-16 units start here
    STANDARD_INFORMATION_MIN = 32, // the four times
};

// The attribute at `at` is inside the record and its own parts are inside it.
static bool attribute_sound(const uint8_t *rec, uint32_t size, uint32_t at, uint32_t type)
{
    // The caller has checked that a 24-byte header fits at `at`, so size - at can't wrap; at 1000
    // in a 1024-byte record the length may be at most 24, and it must keep the next attribute
    // 8-byte aligned.
    uint32_t len = le32_at(rec, at + ATTR_LENGTH);
    if (len < ATTR_RESIDENT_HEADER || (len & 7) != 0 || len > size - at)
        return false;
    const uint8_t *a = rec + at;
    uint32_t name_units = a[ATTR_NAME_LENGTH];
    // The name is in UTF-16 units, two bytes each, and must end inside the attribute.
    if (name_units != 0 && le16_at(a, ATTR_NAME_OFFSET) + 2u * name_units > len)
        return false;
    if (a[ATTR_NON_RESIDENT] != 0) {
        if (len < ATTR_NON_RESIDENT_HEADER)
            return false;
        uint32_t pairs = le16_at(a, ATTR_MAPPING_PAIRS_OFFSET);
        if (pairs < ATTR_NON_RESIDENT_HEADER || pairs > len)
            return false;
        // A name or a time the scan reads can't be non-resident.
        return type != AT_FILE_NAME && type != AT_STANDARD_INFORMATION;
    }
    // 64 bits keep an offset near 65535 plus a length near 4 GiB from wrapping past the check
    // below.
    uint64_t value_len = le32_at(a, ATTR_VALUE_LENGTH);
    uint64_t value_off = le16_at(a, ATTR_VALUE_OFFSET);
    if (value_off < ATTR_RESIDENT_HEADER || value_off + value_len > len)
        return false;
    if (type == AT_FILE_NAME)
        return value_len >= FILE_NAME_HEADER && FILE_NAME_HEADER + 2u * a[value_off + 64] <= value_len;
    if (type == AT_STANDARD_INFORMATION)
        return value_len >= STANDARD_INFORMATION_MIN;
    return true;
}

bool ntfs_raw_record_check(const ntfs_volume *vol, uint64_t mft_number, MFT_RECORD *record)
{
    const uint8_t *rec = reinterpret_cast<const uint8_t *>(record);
    uint32_t size = vol->mft_record_size;
    // Allocated size must equal the volume's record size exactly, and bytes in use may not exceed
    // it.
    if (!ntfs_is_file_record(record->magic) || le32_at(rec, REC_BYTES_ALLOCATED) != size ||
        le32_at(rec, REC_BYTES_IN_USE) > size)
        return false;
    uint32_t at = le16_at(rec, REC_ATTRS_OFFSET);
    if (at < REC_HEADER_MIN || (at & 7) != 0)
        return false;
    // Each attribute is at least 24 bytes long, so the walk ends.
    for (;;) {
        if (at > size - 4)
            return false;
        uint32_t type = le32_at(rec, at);
        if (type == 0xFFFFFFFFu)
            break;
        // The end marker needs only four bytes; any other attribute needs its 24-byte header to
        // fit before its fields are read.
        if (at > size - ATTR_RESIDENT_HEADER || !attribute_sound(rec, size, at, type))
            return false;
        at += le32_at(rec, at + ATTR_LENGTH);
    }
    // The library's own check runs last, once every length it might follow has been checked here.
    return ntfs_mft_record_check(vol, mft_number, record) == 0;
}

uint64_t ntfs_mft_record_count(const ntfs_volume *vol)
{
    if (vol->mft_na == nullptr || vol->mft_na->data_size <= 0)
        return 0;
    // A trailing partial record is dropped: 1 MiB of data with 1024-byte records (10 bits) gives
    // 1024.
    return static_cast<uint64_t>(vol->mft_na->data_size) >> vol->mft_record_size_bits;
}

int ntfs_read_raw_record(ntfs_volume *vol, uint64_t mft_number, uint8_t *buffer)
{
    uint32_t size = vol->mft_record_size;
    // On any failure the buffer, which must hold a whole record, comes back all zero, so no caller
    // sees a half-read or half-fixed record.
    if (mft_number >= ntfs_mft_record_count(vol)) {
        memset(buffer, 0, size);
        return -1;
    }
    s64 at = static_cast<s64>(mft_number << vol->mft_record_size_bits);
    // The fix-up comes before the check because until then the last two bytes of each sector hold
    // the update sequence number, not record data.
    if (ntfs_attr_pread(vol->mft_na, at, size, buffer) != static_cast<s64>(size) ||
        ntfs_mst_post_read_fixup_warn(reinterpret_cast<NTFS_RECORD *>(buffer), size, FALSE) != 0 ||
        !ntfs_raw_record_check(vol, mft_number, reinterpret_cast<MFT_RECORD *>(buffer))) {
        memset(buffer, 0, size);
        return -1;
    }
    return 0;
}

ATTR_RECORD *ntfs_attr_next_of_type(ATTR_TYPES type, ntfs_attr_search_ctx *ctx)
{
    if (ctx == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // With no name or value given, any attribute of the type matches; the context keeps its place,
    // so another call returns the next one.
    if (ntfs_attr_lookup(type, nullptr, 0, CASE_SENSITIVE, 0, nullptr, 0, ctx) != 0)
        return nullptr;
    return ctx->attr;
}

ATTR_RECORD *ntfs_attr_first_of_type(ATTR_TYPES type, MFT_RECORD *record)
{
    if (record == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    ntfs_attr_search_ctx *ctx = ntfs_attr_get_search_ctx(nullptr, record);
    if (ctx == nullptr) {
        log_message(LOG_LEVEL_ERROR, "Couldn't create a search context.\n");
        return nullptr;
    }
    ATTR_RECORD *found = ntfs_attr_next_of_type(type, ctx);
    // The found attribute lies inside `record`, so it stays usable after the context is released.
    ntfs_attr_put_search_ctx(ctx);
    return found;
}

uint32_t ntfs_index_root_of(ntfs_inode *inode)
{
    ntfs_attr_search_ctx *ctx = ntfs_attr_get_search_ctx(inode, nullptr);
    if (ctx == nullptr)
        return 0;
    uint32_t block_size = 0;
    // Zero means no context, no index root, or one that is non-resident or too short for an
    // INDEX_ROOT.
    if (ntfs_attr_lookup(AT_INDEX_ROOT, nullptr, 0, CASE_SENSITIVE, 0, nullptr, 0, ctx) == 0 &&
        !ctx->attr->non_resident && le32_to_cpu(ctx->attr->value_length) >= sizeof(INDEX_ROOT)) {
        const INDEX_ROOT *ir = reinterpret_cast<const INDEX_ROOT *>(reinterpret_cast<const uint8_t *>(ctx->attr) +
                                                                     le16_to_cpu(ctx->attr->value_offset));
        block_size = le32_to_cpu(ir->index_block_size);
    }
    ntfs_attr_put_search_ctx(ctx);
    return block_size;
}

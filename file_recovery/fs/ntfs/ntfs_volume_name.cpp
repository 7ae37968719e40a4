// The volume name of an NTFS volume, read raw from MFT record 3 ($Volume).
#include "file_recovery/fs/ntfs/ntfs.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"

#include <cstdlib>

// Attribute type of the volume name, matched by ntfs_find_volume_name; a type field equal to
// NTFS_AT_END marks the last attribute and stops every walk in ntfs_find_attribute.
#define NTFS_AT_VOLUME_NAME 0x60u
#define NTFS_AT_END 0xFFFFFFFFu

// A positive signed byte counts clusters per record; a negative one, -n, means 2^n bytes. Example:
// 0xF6 reads as -10, so 1 << 10 = 1024 bytes; 2 clusters of 8 sectors of 512 bytes give 8192. Any
// size outside 256 B to 64 KiB gives 0.
uint32_t ntfs_mft_record_size(const uint8_t *bs)
{
    const int8_t clusters = static_cast<int8_t>(bs[NTFS_BS_CLUSTERS_PER_MFT_RECORD]);
    uint64_t size;
    if (clusters > 0) {
        // The 64-bit product cannot overflow, since it is at most 127 * 255 * 65535; an oversized
        // result is refused by the range check below.
        size = static_cast<uint64_t>(clusters) * bs[NTFS_BS_CLUSTER_SIZE] * le16_at(bs, NTFS_BS_SECTOR_SIZE);
    } else {
        // 2 to the power of -clusters; checked before the shift, which could not hold
        // 2^128.
        const int shift = -clusters;
        // Shifts outside 8 to 16 give sizes outside 256 to 65536, so they are refused before
        // shifting.
        if (shift < 8 || shift > 16)
            return 0;
        size = 1ull << shift;
    }
    return size >= NTFS_MFT_RECORD_MIN && size <= NTFS_MFT_RECORD_MAX ? static_cast<uint32_t>(size) : 0;
}

// The 22 bytes cover the "FILE" signature and the 16-bit first-attribute offset at 20; that offset
// must be 8-aligned, at least 42 and inside the buffer, otherwise nullptr.
const uint8_t *ntfs_first_attribute(const uint8_t *record, const uint8_t *end)
{
    if (end - record < 22 || record[0] != 'F' || record[1] != 'I' || record[2] != 'L' || record[3] != 'E')
        return nullptr;
    const uint16_t offset = le16_at(record, 20);
    if (offset % 8 != 0 || offset < 42 || offset >= end - record)
        return nullptr;
    return record + offset;
}

const uint8_t *ntfs_find_attribute(const uint8_t *attr, uint32_t type, const uint8_t *end, int skip_first)
{
    // Each step needs 16 bytes to read the type and length; every length is at least 24, so the
    // walk always moves forward and ends.
    while (attr != nullptr && end - attr >= 16) {
        if (le32_at(attr, 0) == NTFS_AT_END)
            return nullptr;
        const uint32_t length = le32_at(attr, 4);
        if (length % 8 != 0 || length < 24 || length > 0x10000000)
            return nullptr;
        // An attribute must end before end, so a record whose last attribute fills the buffer
        // exactly is refused.
        if (length >= static_cast<uint64_t>(end - attr))
            return nullptr;
        // skip_first lets a caller move on from an attribute it already holds without matching
        // that same one again.
        if (skip_first)
            skip_first = 0;
        else if (le32_at(attr, 0) == type)
            return attr;
        attr += length;
    }
    return nullptr;
}

const uint8_t *ntfs_next_attribute(const uint8_t *attr, uint32_t type, const uint8_t *end)
{
    return ntfs_find_attribute(attr, type, end, 1);
}

const uint8_t *ntfs_find_volume_name(const uint8_t *record, const uint8_t *end)
{
    const uint8_t *first = ntfs_first_attribute(record, end);
    return first == nullptr ? nullptr : ntfs_find_attribute(first, NTFS_AT_VOLUME_NAME, end, 0);
}

const uint8_t *ntfs_attr_value(const uint8_t *attr, const uint8_t *end)
{
    // Byte 8 is the non-resident flag; the value length (32-bit, at 16) and offset (16-bit, at 20)
    // are added in 64 bits, so the sum cannot wrap.
    if (end - attr < 24 || attr[8] != 0) // non-resident
        return nullptr;
    const uint64_t attr_length = le32_at(attr, 4);
    const uint64_t value_length = le32_at(attr, 16);
    const uint64_t value_offset = le16_at(attr, 20);
    if (value_offset + value_length > attr_length || value_offset + value_length > static_cast<uint64_t>(end - attr))
        return nullptr;
    return attr + value_offset;
}

// Copies the name while its units are Latin-1 characters; the ones above ASCII become
// their two-byte UTF-8 form so the label is valid UTF-8.
static void copy_volume_name(char *label, const uint8_t *value, uint32_t units)
{
    // The label takes at most 127 bytes plus the NUL; a character that would not fit whole ends
    // the copy instead of being split. Example: 0xE9 becomes 0xC3 0xA9.
    uint32_t out = 0;
    for (uint32_t i = 0; i < units; i++) {
        const uint16_t c = le16_at(value, 2 * i);
        // A NUL or a unit beyond Latin-1 ends the label there.
        if (c == 0 || c >= 0x100)
            break;
        if (c < 0x80) {
            if (out + 1 > 127)
                break;
            label[out++] = static_cast<char>(c);
        } else {
            if (out + 2 > 127)
                break;
            label[out++] = static_cast<char>(0xC0 | (c >> 6));
            label[out++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    label[out] = '\0';
}

void read_ntfs_volume_name(disk_dev_t *disk, part_rec_t *partition, const uint8_t *bs)
{
    // Record 3 lies at part_offset + MFT LCN * cluster size + 3 * record size; with LCN 786432,
    // 4096-byte clusters and 1024-byte records that is 3221225472 + 3072 bytes past the partition
    // start. On any failure fs_label is left unchanged.
    const uint32_t record_size = ntfs_mft_record_size(bs);
    if (record_size == 0) {
        log_message(LOG_LEVEL_ERROR, "Invalid MFT record size or NTFS sector size\n");
        return;
    }
    const uint64_t cluster_size = static_cast<uint64_t>(bs[NTFS_BS_CLUSTER_SIZE]) * le16_at(bs, NTFS_BS_SECTOR_SIZE);
    uint64_t mft_offset;
    uint64_t offset;
    auto *record = static_cast<uint8_t *>(zalloc_or_die(record_size));
    // The overflow builtins turn a damaged MFT LCN into a failed read instead of a wrapped offset.
    if (__builtin_mul_overflow(le64_at(bs, NTFS_BS_MFT_LCN), cluster_size, &mft_offset) ||
        __builtin_add_overflow(mft_offset, partition->part_offset + 3ull * record_size, &offset) ||
        !disk_read_exact(disk, record, record_size, offset)) {
        log_message(LOG_LEVEL_ERROR, "NTFS: Can't read MFT\n");
        free(record);
        return;
    }
    const uint8_t *end = record + record_size;
    const uint8_t *attr = ntfs_find_volume_name(record, end);
    const uint8_t *value = attr == nullptr ? nullptr : ntfs_attr_value(attr, end);
    if (value != nullptr) {
        // The value length in bytes is halved to UTF-16 units; ntfs_attr_value has checked that
        // those bytes lie inside the record.
        uint32_t units = le32_at(attr, 16) / 2;
        copy_volume_name(partition->fs_label, value, units < 127 ? units : 127);
    }
    free(record);
}

// Reads a little-endian signed number of n (1 to 8) bytes.
static int64_t signed_le(const uint8_t *p, uint32_t n)
{
    // The sign comes from the high bit of the top byte: bytes FF FF give -1, and 00 80 gives
    // -32768. Callers never pass 0, which would read before p.
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; i++)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    if (n < 8 && (p[n - 1] & 0x80) != 0)
        v |= ~0ull << (8 * n);
    return static_cast<int64_t>(v);
}

// Only the first mapping pair is decoded. Its header's low nibble sizes the length field and its
// high nibble the LCN field; header 0x31 means a 1-byte length, then a 3-byte LCN. avail is the
// smaller of the attribute length and the buffer left.
int64_t decode_mapping_pairs(const uint8_t *attr, const uint8_t *end)
{
    if (end - attr < 34)
        return 0;
    const uint64_t attr_length = le32_at(attr, 4);
    const uint64_t avail = attr_length < static_cast<uint64_t>(end - attr) ? attr_length : end - attr;
    const uint64_t mp = le16_at(attr, 32);
    if (mp >= avail) {
        log_message(LOG_LEVEL_ERROR, "Attribut AT_DATA: bad size\n");
        return 0;
    }
    const uint8_t header = attr[mp];
    const uint32_t length_size = header & 0x0F;
    const uint32_t lcn_size = header >> 4;
    if (length_size == 0) {
        log_message(LOG_LEVEL_ERROR, "Missing length entry in mapping pairs array.\n");
        return 0;
    }
    if (length_size > 8 || lcn_size > 8 || mp + 1 + length_size + lcn_size > avail) {
        log_message(LOG_LEVEL_ERROR, "Attribut AT_DATA: bad size\n");
        return 0;
    }
    if (signed_le(attr + mp + 1, length_size) < 0) {
        log_message(LOG_LEVEL_ERROR, "Invalid length in mapping pairs array.\n");
        return 0;
    }
    // A pair with no LCN field is a sparse run, reported as 0 like an error.
    if (lcn_size == 0) {
        log_message(LOG_LEVEL_INFO, "LCN_HOLE\n");
        return 0;
    }
    const int64_t lcn = signed_le(attr + mp + 1 + length_size, lcn_size);
    // An LCN of -1 passes through; anything lower is refused with 0.
    if (lcn < -1) {
        log_message(LOG_LEVEL_ERROR, "Invalid LCN < -1 in mapping pairs array.");
        return 0;
    }
    return lcn;
}

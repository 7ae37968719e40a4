/*
 * Rebuilds a volume from its manifest and a gzip stream of pieces, then serves it as a read-only
 * disk_dev_t. read_pieces_volume parses the manifest's tab-separated keys, then reads each listed
 * piece from the stream in turn. bytes_at lays the pieces over zeros, and pieces_pread clips each
 * read to the disk's size before asking bytes_at. The disk keeps a copy of the volume in its data
 * field, which pieces_clean deletes along with the device name and the record.
 */
#include "support/pieces_disk.h"

#include "support/fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string pieces_volume_t::note(const std::string &key) const
{
    auto it = notes.find(key);
    return it == notes.end() ? "" : it->second;
}

std::vector<uint8_t> pieces_volume_t::bytes_at(uint64_t offset, uint32_t count) const
{
    // Starts as all zeros so gaps between pieces read as zero; each piece that overlaps [offset,
    // offset + count) copies its share. Example: a piece at 1000 of 500 bytes and a read of 512
    // bytes at 1200 give first 1200 and last 1500, so 300 bytes from the piece's byte 200 land at
    // out[0].
    std::vector<uint8_t> out(count, 0);
    for (const volume_piece_t &p : pieces) {
        const uint64_t first = std::max(offset, p.offset);
        const uint64_t last = std::min(offset + count, p.offset + p.bytes.size());
        if (first < last)
            memcpy(out.data() + (first - offset), p.bytes.data() + (first - p.offset), last - first);
    }
    return out;
}

pieces_volume_t read_pieces_volume(const std::string &name)
{
    pieces_volume_t v;
    std::ifstream manifest(fixture_path("images/unixfs/" + name + ".manifest"));
    std::string line;
    std::vector<std::pair<uint64_t, uint64_t>> places;
    while (std::getline(manifest, line)) {
        const size_t tab = line.find('\t');
        const std::string key = line.substr(0, tab);
        // A line with no tab is a key with an empty value.
        const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (key == "size") {
            v.size = std::stoull(rest);
        } else if (key == "piece") {
            std::istringstream in(rest);
            uint64_t off, len;
            in >> off >> len;
            places.emplace_back(off, len);
        } else if (key == "tool") {
            v.tool_lines.push_back(rest);
        } else if (!key.empty()) {
            v.notes[key] = rest;
        }
    }
    gzFile in = gzopen(fixture_path("images/unixfs/" + name + ".pieces.gz").c_str(), "rb");
    if (in == nullptr)
        return v;
    // The stream holds the pieces back to back in manifest order, so each is read straight after
    // the one before. A short read stops the loop, and the pieces already read are kept.
    for (const auto &[off, len] : places) {
        volume_piece_t p{off, std::vector<uint8_t>(len)};
        if (gzread(in, p.bytes.data(), static_cast<unsigned>(len)) != static_cast<int>(len))
            break;
        v.pieces.push_back(std::move(p));
    }
    gzclose(in);
    return v;
}

namespace {

struct pieces_disk_data_t {
    pieces_volume_t volume;
};

int32_t pieces_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    const auto *d = static_cast<const pieces_disk_data_t *>(disk->data);
    memset(buffer, 0, count);
    if (offset >= disk->disk_size)
        return 0;
    // Reads are clipped to the disk's end: 512 bytes at 1000 on a 1200-byte disk give 200 bytes,
    // and the rest of the buffer stays zero.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, disk->disk_size - offset));
    const std::vector<uint8_t> bytes = d->volume.bytes_at(offset, n);
    memcpy(buffer, bytes.data(), n);
    return static_cast<int32_t>(n);
}

int32_t pieces_pwrite(disk_dev_t *, const void *, uint32_t, uint64_t)
{
    return -1;
}

int32_t pieces_sync(disk_dev_t *)
{
    return 0;
}

const char *pieces_description(disk_dev_t *disk)
{
    snprintf(disk->long_description_text, sizeof(disk->long_description_text), "Pieces disk %s", disk->device);
    return disk->long_description_text;
}

void pieces_clean(disk_dev_t *disk)
{
    delete static_cast<pieces_disk_data_t *>(disk->data);
    free(disk->device);
    free(disk);
}

} // namespace

disk_dev_t *pieces_disk_new(const pieces_volume_t &volume, uint64_t size, uint32_t sector_size)
{
    auto *disk = static_cast<disk_dev_t *>(calloc(1, sizeof(disk_dev_t)));
    // The volume is copied into the disk's data, so the disk's bytes do not depend on the caller's
    // volume staying alive.
    disk->data = new pieces_disk_data_t{volume};
    disk->device = strdup("\\\\.\\P:");
    disk->sector_size = sector_size;
    disk->disk_size = size != 0 ? size : volume.size;
    disk->real_size = disk->disk_size;
    disk->heads_per_cylinder = 255;
    disk->sectors_per_head = 63;
    // Cylinders come from a 255-head, 63-sector geometry, plus one. For example, 1 GiB at 512-byte
    // sectors is 2097152 sectors, which is 130 whole cylinders of 16065, so the result is 131.
    disk->cylinders = static_cast<uint32_t>(disk->disk_size / sector_size / (255 * 63)) + 1;
    disk->unit = 2;
    disk->description = pieces_description;
    disk->description_short = pieces_description;
    disk->pread = pieces_pread;
    disk->pwrite = pieces_pwrite;
    disk->sync = pieces_sync;
    disk->clean = pieces_clean;
    return disk;
}

} // namespace testsupport

#pragma once
// Fixture images too large to keep whole (a FAT32 volume with 32 KiB clusters spans
// 2 GiB): images/<name>.sparse.gz holds only the 4096-byte blocks that are not all
// zeros (tests/fixtures/make/65-failing-disk.sh writes them).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct sparse_image_t {
    uint64_t size = 0;
    uint32_t block_size = 4096;
    std::map<uint64_t, std::vector<uint8_t>> blocks; // block index -> its bytes
};

// images/<name>.sparse.gz; an empty image (size 0) when it can't be read.
sparse_image_t read_sparse_image(const std::string &name);
// count bytes at offset; zeros where no block is kept and past the end.
void sparse_image_read(const sparse_image_t &image, uint64_t offset, void *out, size_t count);
// A plain image file as a sparse image (its all-zero blocks not kept), so that a large
// volume costs memory only for what it holds; an empty image when it can't be read.
sparse_image_t sparse_image_of_file(const std::string &path);
// The image as a sparse file at `path` (holes where no block is kept).
bool sparse_image_write_file(const sparse_image_t &image, const std::string &path);
// Offset of the first block-aligned 512-byte sector that holds `sector` (512 bytes),
// or -1.
int64_t sparse_image_find_sector(const sparse_image_t &image, const uint8_t *sector);

} // namespace testsupport

/*
 * Loads, reads, builds and writes sparse images, each a map from block index to block bytes plus
 * the image's full size. read_sparse_image fills the map from the gzip fixture, and
 * sparse_image_of_file fills it from a plain file, keeping only blocks that are not all zero.
 * sparse_image_read and sparse_image_write_file turn the map back into bytes, with zeros or holes
 * where no block is kept.
 */
#include "support/sparse_image.h"

#include "support/fixtures.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

sparse_image_t read_sparse_image(const std::string &name)
{
    sparse_image_t image;
    gzFile in = gzopen(fixture_path("images/" + name + ".sparse.gz").c_str(), "rb");
    if (in == nullptr)
        return image;
    char head[128] = {};
    unsigned long long size = 0;
    unsigned block = 0;
    // The header line must give the size and a block size above zero, because the reads divide by
    // the block size.
    if (gzgets(in, head, sizeof(head)) == nullptr ||
        sscanf(head, "sparse-image 1 %llu %u", &size, &block) != 2 || block == 0) {
        gzclose(in);
        return image;
    }
    image.size = size;
    image.block_size = block;
    for (;;) {
        uint8_t index[8];
        if (gzread(in, index, sizeof(index)) != static_cast<int>(sizeof(index)))
            break;
        // The index is 8 bytes, little-endian: bytes 01 02 followed by zeros give block 513.
        uint64_t at = 0;
        for (int i = 7; i >= 0; i--)
            at = at << 8 | index[i];
        std::vector<uint8_t> bytes(block);
        if (gzread(in, bytes.data(), block) != static_cast<int>(block))
            break;
        image.blocks[at] = std::move(bytes);
    }
    gzclose(in);
    return image;
}

void sparse_image_read(const sparse_image_t &image, uint64_t offset, void *out, size_t count)
{
    auto *dst = static_cast<uint8_t *>(out);
    memset(dst, 0, count);
    const uint64_t bs = image.block_size;
    for (size_t done = 0; done < count;) {
        const uint64_t at = offset + done;
        const uint64_t in_block = at % bs;
        // Each pass copies up to the end of one block. For 200 bytes at offset 4000 with 4096-byte
        // blocks, 96 bytes come from block 0, then 104 from block 1.
        const size_t n = static_cast<size_t>(bs - in_block < count - done ? bs - in_block : count - done);
        auto it = image.blocks.find(at / bs);
        if (it != image.blocks.end() && at < image.size)
            memcpy(dst + done, it->second.data() + in_block, n);
        done += n;
    }
}

sparse_image_t sparse_image_of_file(const std::string &path)
{
    sparse_image_t image;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return image;
    std::vector<uint8_t> block(image.block_size);
    const std::vector<uint8_t> zeros(image.block_size, 0);
    uint64_t size = 0;
    for (;;) {
        const ssize_t got = pread(fd, block.data(), block.size(), static_cast<off_t>(size));
        if (got <= 0)
            break;
        // A short last chunk is compared and kept at its own length: a 10000-byte file yields
        // chunks of 4096, 4096 and 1808 bytes, the last stored as block 2.
        if (memcmp(block.data(), zeros.data(), static_cast<size_t>(got)) != 0)
            image.blocks[size / image.block_size].assign(block.begin(), block.begin() + got);
        size += static_cast<uint64_t>(got);
        if (static_cast<size_t>(got) < block.size())
            break;
    }
    close(fd);
    image.size = size;
    return image;
}

bool sparse_image_write_file(const sparse_image_t &image, const std::string &path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ftruncate(fd, static_cast<off_t>(image.size)) == 0;
    for (const auto &[index, bytes] : image.blocks) {
        const uint64_t at = index * image.block_size;
        // ftruncate already gave the file its size, so blocks that are not kept stay holes. A
        // block reaching past the size is clipped: block 2 of a 10000-byte image writes 1808
        // bytes.
        const size_t n = static_cast<size_t>(at + bytes.size() <= image.size ? bytes.size() : image.size - at);
        ok = ok && at < image.size && pwrite(fd, bytes.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    }
    return close(fd) == 0 && ok;
}

int64_t sparse_image_find_sector(const sparse_image_t &image, const uint8_t *sector)
{
    // The map is ordered by index, so the first match is the one at the lowest offset.
    for (const auto &[index, bytes] : image.blocks)
        for (uint32_t at = 0; at + 512 <= bytes.size(); at += 512)
            if (memcmp(bytes.data() + at, sector, 512) == 0)
                return static_cast<int64_t>(index * image.block_size + at);
    return -1;
}

} // namespace testsupport

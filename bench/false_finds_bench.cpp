// False finds: the carving pass's sector loop with the whole format table at its
// defaults, over data that holds no file, at 4 KiB and at 512-byte blocks:
// - "false_finds_random.img": 256 MiB of random bytes;
// - "false_finds_compressed.img": 128 MiB of deflate (gzip's compression at its
//   default level, without gzip's header, which would start one file holding it all)
//   of real files, those under RECOVERY_BENCH_COMPRESS_FROM (default /usr/share) in
//   name order.
// The images are made once in the working directory. What is found there is found
// wrongly: every kind found is a counter (found_<extension>), and the kinds whose
// checks read today's variants of their formats are always reported, 0 when none was
// found; found_txt_armour counts the texts taken as armoured base64, files all files.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/txt.h"

#include "bench_sector_loop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

const uint64_t random_size = 256ull << 20;
const uint64_t compressed_size = 128ull << 20;

// Kinds reported even when none is found.
const char *const watched[] = {"pyc", "gpg", "pgp", "ico", "db",  "tar",  "pcx", "pnm", "pbm", "pgm",
                               "ppm", "ttf", "otf", "woff", "woff2", "jp2", "txt", "hds", "vmdk"};

std::string compress_from()
{
    const char *p = getenv("RECOVERY_BENCH_COMPRESS_FROM");
    return p != nullptr ? p : "/usr/share";
}

// The deflate stream of the files under root (regular files, in name order) until it
// is size bytes long.
std::vector<uint8_t> deflate_of_files(const std::string &root, uint64_t size)
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!ec && it->is_regular_file(ec) && !it->is_symlink(ec))
            paths.push_back(it->path().string());
    std::sort(paths.begin(), paths.end());
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(size), in(1 << 16);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    for (const std::string &path : paths) {
        std::ifstream f(path, std::ios::binary);
        while (z.avail_out > 0 && f) {
            f.read(reinterpret_cast<char *>(in.data()), static_cast<std::streamsize>(in.size()));
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(f.gcount());
            while (z.avail_in > 0 && z.avail_out > 0)
                deflate(&z, Z_NO_FLUSH);
        }
        if (z.avail_out == 0)
            break;
    }
    deflateEnd(&z);
    if (z.avail_out != 0) {
        fprintf(stderr, "%s: too little to compress\n", root.c_str());
        exit(1);
    }
    return out;
}

void make_random(const std::string &path, uint64_t size)
{
    uint64_t x = 0x5DEECE66Dull;
    benchimage::make_image(path, size, [&](uint64_t, std::vector<uint8_t> &mib) {
        benchimage::random_bytes(x, mib.data(), mib.size());
    });
}

void make_compressed(const std::string &path, uint64_t size)
{
    std::vector<uint8_t> packed;
    benchimage::make_image(path, size, [&](uint64_t n, std::vector<uint8_t> &mib) {
        if (packed.empty())
            packed = deflate_of_files(compress_from(), size);
        memcpy(mib.data(), packed.data() + (n << 20), mib.size());
    });
}

benchloop::loop_image_t &image(const std::string &kind)
{
    return benchloop::kept_image(kind, [&](benchloop::loop_image_t *img) {
        if (kind == "random")
            benchloop::open_loop_image(img, "false_finds_random.img", random_size, make_random, 0);
        else
            benchloop::open_loop_image(img, "false_finds_compressed.img", compressed_size, make_compressed, 0);
    });
}

void BM_false_finds(benchmark::State &state, const std::string &kind)
{
    benchloop::loop_image_t &img = image(kind);
    std::vector<format_enable_t> list = benchloop::default_formats();
    scan_params.disk = &img.disk;
    scan_params.partition = &img.part;
    scan_options = scan_options_t{1, 0, 0, 0, 0, 0, list.data()};
    run_control_reset(&scan_params);
    std::map<std::string, int> found;
    int armoured = 0;
    uint32_t files = 0;
    double seconds = 0;
    for (auto _ : state) {
        found.clear();
        armoured = 0;
        const benchloop::loop_run_t run = benchloop::sector_loop_once(
            state, list.data(), &img.disk, &img.part, static_cast<uint32_t>(state.range(0)), img.size, 0, [&] {
                for (list_head_t *pos = found_file_list_next(&found_file_list); pos != &found_file_list;
                     pos = found_file_list_next(pos)) {
                    const carved_file_t *f = list_entry(pos, carved_file_t, link);
                    found[f->extension != nullptr ? f->extension : ""]++;
                    armoured += f->block_check == block_check_txt_armour;
                }
            });
        seconds += run.seconds;
        files = run.found;
    }
    for (const char *k : watched)
        found.emplace(k, 0);
    for (const auto &[extension, n] : found)
        state.counters["found_" + extension] = n;
    state.counters["found_txt_armour"] = armoured;
    state.counters["files"] = files;
    state.counters["GB_s"] = static_cast<double>(img.size) * static_cast<double>(state.iterations()) / seconds / 1e9;
}

void BM_heads_at_every_offset(benchmark::State &state, const std::string &kind)
{
    benchloop::loop_image_t &img = image(kind);
    std::vector<format_enable_t> list = benchloop::default_formats();
    std::map<std::string, int> found;
    const std::vector<uint8_t> data = benchimage::read_fixture(img.path);
    for (auto _ : state) {
        found.clear();
        format_stat_t *stats = register_enabled_formats(list.data());
        carved_file_t none, head;
        carved_file_reset(&none);
        carved_file_reset(&head);
        head.blocksize = 512;
        // The search reads up to SIGNATURE_SPAN_MAX bytes from where it looks.
        for (size_t at = 0; at + SIGNATURE_SPAN_MAX <= data.size(); at++)
            if (signature_index_find(data.data() + at, SIGNATURE_SPAN_MAX, 0, &none, &head) != nullptr)
                found[head.extension != nullptr ? head.extension : ""]++;
        signature_index_free();
        free(stats);
    }
    for (const char *k : watched)
        found.emplace(k, 0);
    for (const auto &[extension, n] : found)
        state.counters["found_" + extension] = n;
}

void register_all()
{
    for (const char *kind : {"random", "compressed"})
        benchmark::RegisterBenchmark((std::string("false_finds/") + kind).c_str(), BM_false_finds, std::string(kind))
            ->Arg(4096)
            ->Arg(512)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (const char *kind : {"random", "compressed"})
        benchmark::RegisterBenchmark((std::string("heads_at_every_offset/") + kind).c_str(), BM_heads_at_every_offset,
                                     std::string(kind))
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
}

const int registered = (register_all(), 0);

} // namespace

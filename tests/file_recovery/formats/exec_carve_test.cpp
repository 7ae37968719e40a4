// Programs, fonts, keys, encrypted files and application data carved out of filler as
// the carving pass does, at block sizes 512 and 4096, through the engine's header
// search and every enabled module: files whose end is known are exported byte for
// byte; the others run to the picture laid after them.
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_table.h"
#include "formats_test_util.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fmttest;

namespace {

bytes_t exec_file(const std::string &name)
{
    return fixture_file("exec", name + ".gz");
}

// 2021-06-15 10:20:30 UTC, the time the fixtures store.
const uint64_t fixture_time = 1623752430;

std::vector<format_enable_t> roms_on()
{
    // The ROM formats are off by default.
    std::vector<format_enable_t> list = defaults_and(&format_nes);
    for (format_enable_t &e : list)
        if (e.descriptor == &format_fds)
            e.enabled = 1;
    return list;
}

struct exact_t {
    const char *file;
    const char *extension;
    const format_desc_t *format;
    uint64_t time;
    bool footer = false; // the file grows to the next header, cut after its last footer
};

TEST(ExecCarve, FilesWhoseEndIsKnownAreExportedExactly)
{
    const std::vector<format_enable_t> enable = roms_on();
    const exact_t cases[] = {
        // Expected sizes from the header.
        {"tides.exe", "exe", &format_exe, fixture_time}, // symbols and their string table last
        {"tides-signed.exe", "exe", &format_exe, fixture_time}, // the certificate table last
        {"harbour.dll", "dll", &format_exe, fixture_time},
        {"classes.dex", "dex", &format_dex, 0},
        {"interfaces.xpt", "xpt", &format_xpt, 0},
        {"harbour.ttf", "ttf", &format_ttf, 0},
        {"harbour.woff", "woff", &format_woff, 0},
        {"plain.nes", "nes", &format_nes, 0},
        {"trainer.nes", "nes", &format_nes, 0},
        {"disk.fds", "fds", &format_fds, 0},
        {"secret.eCryptfs", "eCryptfs", &format_ecryptfs, 0},
        {"keys.pfx", "pfx", &format_pfx, 0},
        {"hero.d2s", "d2s", &format_d2s, 0},
        {"slot1.xsv", "xsv", &format_xsv, 0},
        // Block walks.
        {"system.evt", "evt", &format_evt, 0},
        {"volume.vault", "vault", &format_vault, 0},
        {"notes.axx", "axx", &format_axx, 0},
        // OpenPGP packet walks.
        {"pub.gpg", "gpg", &format_gpg, 0},
        {"sec.gpg", "gpg", &format_gpg, 0},
        {"message.gpg", "gpg", &format_gpg, 0},
        {"symmetric.gpg", "gpg", &format_gpg, 0},
        {"marker.pgp", "pgp", &format_gpg, 0},
        // Footers followed.
        {"glyphs.vfb", "vfb", &format_vfb, 0, true},
        {"project.mfa", "mfa", &format_mfa, 0, true},
    };
    for (const exact_t &c : cases)
        expect_carved_exactly(c.file, exec_file(c.file),
                              carve_expect_t(c.extension, c.format).dated(c.time).open_at_end(c.footer), enable.data());
}

TEST(ExecCarve, FilesWithoutAnEndRunToTheNextFile)
{
    const exact_t cases[] = {
        {"win16.exe", "exe", &format_exe, 0},
        {"dos.exe", "exe", &format_exe, 0},
        {"version.res", "res", &format_res, 0},
        {"game.nds", "nds", &format_nds, 0},
        // Its header tables' entries have sizes no ELF file has: no end is known.
        {"mips.elf", "elf", &format_elf, 0},
        {"Tides.class", "class", &format_class, 0},
        {"tides.pyc", "pyc", &format_pyc, fixture_time},
        {"login.rfp", "rfp", &format_rfp, 0},
        {"game.gm6", "gm6", &format_gm6, 0},
        {"game.gmd", "gmd", &format_gm6, 0},
        {"game.save", "save", &format_save, 0},
        {"tides.prc", "prc", &format_prc, fixture_time},
        {"family.paf", "paf", &format_paf, 0},
        {"report.apple", "apple", &format_apple, 0},
        {"song.pzh", "pzh", &format_pzh, 0},
        {"engine.xfi", "xfi", &format_xfi, 0},
    };
    for (const exact_t &c : cases)
        expect_runs_to_next_file(c.file, exec_file(c.file), carve_expect_t(c.extension, c.format).dated(c.time));
}

} // namespace

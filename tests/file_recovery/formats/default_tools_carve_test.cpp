// Files that today's tools write with their default options, or that Debian ships
// (packages, archives, archives and documents that store whole pictures, disk images,
// volume heads, file-system metadata, OpenPGP keys, messages and signatures, compiled
// Python modules, icons, databases, fonts, pictures, armoured texts), carved out of
// filler as the carving pass does, at block sizes 512 and 4096, in random and zero
// filler, with a picture after each: each is found at its start with its kind, and
// exported byte for byte where its format gives its end (in the pass, or by cutting the
// written copy); where none does, the export is the file and what follows it, up to the
// picture.
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"
#include "science_bytes.h"
#include "support/carve_compare.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fmttest;

namespace {

enum end_t {
    EXACT,   // the pass ends the file where it ends
    WRITTEN, // the written copy is cut where it ends
    SLACK,   // no end: the file and what follows it
    BLOCK,   // a one-block structure: the block the header lies in
};

struct tool_file_t {
    std::string what;
    bytes_t data;
    const char *extension;
    const format_desc_t *format;
    end_t end;
};

bytes_t slice(const bytes_t &b, size_t at, size_t n)
{
    return bytes_t(b.begin() + long(at), b.begin() + long(at + n));
}

// The first 4096-byte block of an XFS image that starts with an inode of the version.
size_t xfs_inode_block(const bytes_t &fs, uint8_t version)
{
    for (size_t at = 0; at + 4096 <= fs.size(); at += 4096)
        if (fs[at] == 'I' && fs[at + 1] == 'N' && fs[at + 4] == version)
            return at;
    ADD_FAILURE() << "no inode of version " << int(version);
    return 0;
}

std::vector<tool_file_t> tool_files()
{
    auto exec = [](const char *name) { return fixture_file("exec", std::string(name) + ".gz"); };
    auto variant = [](const char *name) { return fixture_file("variants", std::string(name) + ".gz"); };
    auto stored = [](const char *name) { return fixture_file("stored-zips", std::string(name) + ".gz"); };
    auto variant2 = [](const char *name) { return fixture_file("variants2", std::string(name) + ".gz"); };
    auto walked = [](const char *name) { return fixture_file("walked", std::string(name) + ".gz"); };
    const bytes_t xfs5 = archive("xfs5.img"), xfs4 = archive("xfs4.img");
    return {
        // Packages and archives.
        {"rpmbuild", archive("plain.rpm"), "rpm", &format_rpm, SLACK},
        {"mscompress", archive("words.txt_"), "cp_", &format_szdd, SLACK},
        {"dar 2.7", archive("plain.1.dar"), "dar", &format_dar, SLACK},
        {"wimcapture", archive("plain.wim"), "wim", &format_wim, EXACT},
        {"dump", archive("plain.dump"), "dump", &format_dump, SLACK},
        {"RAR 4, read back by unar", archive("stored.rar"), "rar", &format_rar, EXACT},
        // Pictures stored whole, their data from a 4096-byte block start: nothing starts
        // inside the archive while its walk follows its entries.
        {"zip -0 of pictures", stored("pictures.zip"), "zip", &format_zip, EXACT},
        {"zip -0 -fz (ZIP64 sizes)", stored("pictures-zip64.zip"), "zip", &format_zip, EXACT},
        {"zip -0 to a pipe (data descriptors)", stored("pictures-stream.zip"), "zip", &format_zip, EXACT},
        // Its end record gives no directory offset, and no ZIP64 end record does.
        {"zip -fz to a pipe, pads deflated", stored("pictures-stream64.zip"), "zip", &format_zip, WRITTEN},
        {"LibreOffice text with pictures", stored("tides.odt"), "odt", &format_zip, EXACT},
        {"LibreOffice slides with pictures", stored("tides.odp"), "odp", &format_zip, EXACT},
        {"jar", stored("tides.jar"), "zip", &format_zip, EXACT},
        {"LibreOffice's Colibre icon theme", stored("images_colibre.zip"), "zip", &format_zip, EXACT},
        // Disk images and volumes.
        {"ewfacquire", archive("evidence.E01"), "E01", &format_e01, EXACT},
        {"qcow2 v3, empty", archive("plain.qcow2"), "cow", &format_cow, EXACT},
        {"qcow2 v3, data", archive("data.qcow2"), "cow", &format_cow, EXACT},
        {"qcow2 v2, data", archive("data-v2.qcow2"), "cow", &format_cow, EXACT},
        {"qcow2 v3, 1-bit counts", archive("data-r1.qcow2"), "cow", &format_cow, EXACT},
        {"qcow2 v3, 64-bit counts", archive("data-r64.qcow2"), "cow", &format_cow, EXACT},
        {"vmdk sparse, empty", archive("plain.vmdk"), "vmdk", &format_vmdk, EXACT},
        {"vmdk sparse, data", archive("data.vmdk"), "vmdk", &format_vmdk, EXACT},
        {"vmdk stream-optimised", archive("stream.vmdk"), "vmdk", &format_vmdk, EXACT},
        // Its last grain does not compress: with its marker it takes a sector more than
        // a grain.
        {"vmdk stream-optimised, last grain noise", variant("incompressible.vmdk"), "vmdk", &format_vmdk, EXACT},
        {"vdi dynamic, empty", archive("dynamic.vdi"), "vdi", &format_vdi, EXACT},
        {"vdi dynamic, data", archive("data.vdi"), "vdi", &format_vdi, EXACT},
        {"parallels", archive("plain.hds"), "hds", &format_hds, EXACT},
        {"parallels, data", variant("data.hds"), "hds", &format_hds, EXACT},
        {"luks2 head", archive("luks2-head.img"), "luks", &format_luks, SLACK},
        {"luks1 head", archive("luks1-head.img"), "luks", &format_luks, SLACK},
        {"shortcut to a file, read back by lnkinfo", archive("words.lnk"), "lnk", &format_lnk, EXACT},
        {"shortcut to a folder, read back by lnkinfo", archive("harbour.lnk"), "lnk", &format_lnk, EXACT},
        // File-system metadata: the checksummed layout and the older one.
        {"xfs v5 free-space B-tree", slice(xfs5, 4096, 4096), "xfs", &format_xfs, BLOCK},
        {"xfs v5 inode B-tree", slice(xfs5, 12288, 4096), "xfs", &format_xfs, BLOCK},
        {"xfs v5 inodes", slice(xfs5, xfs_inode_block(xfs5, 3), 4096), "xfs", &format_xfs, BLOCK},
        {"xfs v4 free-space B-tree", slice(xfs4, 4096, 4096), "xfs", &format_xfs, BLOCK},
        {"xfs v4 inodes", slice(xfs4, xfs_inode_block(xfs4, 2), 4096), "xfs", &format_xfs, BLOCK},
        // OpenPGP with gpg's default keys: RSA, and EdDSA with ECDH.
        {"public keys", exec("pub.gpg"), "gpg", &format_gpg, EXACT},
        {"secret keys", exec("sec.gpg"), "gpg", &format_gpg, EXACT},
        {"ed25519 public keys", exec("ec-pub.gpg"), "gpg", &format_gpg, EXACT},
        {"ed25519 secret keys", exec("ec-sec.gpg"), "gpg", &format_gpg, EXACT},
        {"message to a key", exec("message.gpg"), "gpg", &format_gpg, EXACT},
        {"message to two cv25519 keys", exec("ec-message.gpg"), "gpg", &format_gpg, EXACT},
        {"symmetric message", exec("symmetric.gpg"), "gpg", &format_gpg, EXACT},
        {"detached signature", exec("detached.sig"), "gpg", &format_gpg, EXACT},
        {"ed25519 detached signature", exec("ec-detached.sig"), "gpg", &format_gpg, EXACT},
        {"marker, then keys", exec("marker.pgp"), "pgp", &format_gpg, EXACT},
        {"signed message (compressed)", exec("signed.gpg"), "gpg", &format_gpg, EXACT},
        // Files whose walk knows where their next record lies, with a packet or a picture
        // on a block boundary inside them: nothing starts there while the walk holds.
        // Debian's removed archive keys, a signature at 39 x 512; GnuPG's own keys, an
        // ECDSA key and a direct-key signature among them.
        {"Debian's removed archive keys", walked("removed-keys.gpg"), "gpg", &format_gpg, EXACT},
        {"GnuPG's distsigkey.gpg", walked("distsigkey.gpg"), "gpg", &format_gpg, EXACT},
        {"gpg --export, a signature at 13 x 512", walked("exported-keys.gpg"), "gpg", &format_gpg, EXACT},
        {"key with a photo id, its JPEG at 512", walked("photo-id.gpg"), "gpg", &format_gpg, EXACT},
        {"FLAC with a cover picture, its JPEG at 4096", walked("cover.flac"), "flac", &format_flac, EXACT},
        {"FLAC behind an ID3v2 tag", walked("id3v2.flac"), "flac", &format_flac, EXACT},
        {"MP3 with a cover picture in its tag, its JPEG at 4096", walked("cover.mp3"), "mp3", &format_mp3, EXACT},
        {"tar of the FLAC and the key, JPEGs at 8192 and on a sector", walked("pictures-inside.tar"), "tar", &format_tar,
         EXACT},
        {"LHA of the FLAC and the key, stored, a JPEG at 8192", walked("pictures-inside.lzh"), "lzh", &format_lzh,
         EXACT},
        {"MP4 sound tagged with a cover picture, its JPEG at 8192", walked("cover.m4a"), "m4a", &format_mov, EXACT},
        // Fonts, pictures and armoured texts as they ship today: CFF outlines (Debian's
        // URW fonts), WOFF 2.0, Pillow's JPEG 2000, an archive key and CA certificates.
        {"OpenType, CFF outlines", variant("cff.otf"), "otf", &format_ttf, EXACT},
        {"WOFF 2.0", variant("subset.woff2"), "woff2", &format_woff, EXACT},
        {"JPEG 2000", variant("pillow.jp2"), "jp2", &format_mov, EXACT},
        {"armoured public key", variant("archive-key.asc"), "txt", &format_txt, EXACT},
        {"PEM certificates", variant("certificates.pem"), "txt", &format_txt, EXACT},
        // Compiled Python modules of each interpreter from 3.8 (timestamp headers), and
        // with a hash of the source.
        {"python 3.8 module", variant("tides-3.8.pyc"), "pyc", &format_pyc, SLACK},
        {"python 3.9 module", variant("tides-3.9.pyc"), "pyc", &format_pyc, SLACK},
        {"python 3.10 module", variant("tides-3.10.pyc"), "pyc", &format_pyc, SLACK},
        {"python 3.11 module", variant("tides-3.11.pyc"), "pyc", &format_pyc, SLACK},
        {"python 3.12 module", variant("tides-3.12.pyc"), "pyc", &format_pyc, SLACK},
        {"python 3.13 module", variant("tides-3.13.pyc"), "pyc", &format_pyc, SLACK},
        {"python module, checked hash", variant("tides-checked-hash.pyc"), "pyc", &format_pyc, SLACK},
        {"python module, unchecked hash", variant("tides-unchecked-hash.pyc"), "pyc", &format_pyc, SLACK},
        // Icons: 24-bit bitmaps (Pillow), bit counts left 0 (shipped by Debian), a raw
        // 256-pixel PNG beside bitmaps (icotool -r).
        {"Pillow icon, 24-bit bitmaps", variant("pillow-24bit.ico"), "ico", &format_ico, EXACT},
        {"icon of bit count 0", variant("bugcatcher.ico"), "ico", &format_ico, EXACT},
        {"icon of two entries of bit count 0", variant("sysinfo.ico"), "ico", &format_ico, EXACT},
        {"icotool icon, raw PNG beside bitmaps", variant("icotool-raw.ico"), "ico", &format_ico, EXACT},
        // Icons of a picture that isn't square (Pillow's sizes 16x11 to 64x44, 11x16 to
        // 44x64), and a favicon of 30x32.
        {"Pillow icon of a wide picture, PNG entries", variant2("pillow-wide.ico"), "ico", &format_ico, EXACT},
        {"Pillow icon of a wide picture, 32-bit bitmaps", variant2("pillow-wide-32bit.ico"), "ico", &format_ico,
         EXACT},
        {"Pillow icon of a wide picture, 24-bit bitmaps", variant2("pillow-wide-24bit.ico"), "ico", &format_ico,
         EXACT},
        {"Pillow icon of a tall picture, PNG entries", variant2("pillow-tall.ico"), "ico", &format_ico, EXACT},
        {"favicon of 30x32, bitmap", variant2("favicon-30x32.ico"), "ico", &format_ico, EXACT},
        // Berkeley DB queues (one data page, thirteen) and record numbers.
        {"db5.3 queue", variant("queue.db"), "db", &format_db, EXACT},
        {"db5.3 queue of 13 pages", variant("queue-pages.db"), "db", &format_db, EXACT},
        {"db5.3 recno", variant("recno.db"), "db", &format_db, EXACT},
        // tar's old format: no magic.
        {"tar --format=v7", variant("v7.tar"), "tar", &format_tar, EXACT},
        // Pictures without the fields older writers left zero, or without a comment.
        {"Pillow PCX", variant("pillow.pcx"), "pcx", &format_pcx, EXACT},
        {"Pillow PCX with a palette", variant("pillow-palette.pcx"), "pcx", &format_pcx, EXACT},
        {"Pillow PCX of one bit", variant("pillow-bilevel.pcx"), "pcx", &format_pcx, EXACT},
        {"Pillow PPM", variant("pillow.ppm"), "ppm", &format_pnm, EXACT},
        {"netpbm raw PGM", variant("netpbm.pgm"), "pgm", &format_pnm, EXACT},
        {"netpbm raw PBM", variant("netpbm.pbm"), "pbm", &format_pnm, EXACT},
        // A CAD part quoting another: its footer line twice.
        {"Pro/ENGINEER part, two footers", ugc_text("#UGC:2 PART", "\n", 300, 2), "prt", &format_prt, EXACT},
    };
}

TEST(DefaultToolsCarve, EachFileFoundAndExportedToItsEnd)
{
    const bytes_t next = media("jpeg-baseline.jpg");
    for (const tool_file_t &c : tool_files()) {
        filler_layout_t base;
        base.after = next;
        carve_in_each_layout(c.what, c.data, base, nullptr, [&](const carve_result_t &r, uint32_t bs, const auto &) {
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(c.extension, r.file.extension);
            EXPECT_EQ(c.format, r.file.descriptor);
            // The picture after it is found at its own start.
            ASSERT_GE(r.all.size(), 2u);
            EXPECT_EQ("jpg", r.all.back().extension);
            EXPECT_EQ(r.file.start + ((c.data.size() + bs - 1) / bs + 2) * bs, r.all.back().start);
            const bytes_t exported = testsupport::exported_bytes(r.image, r.file);
            switch (c.end) {
            case EXACT:
                EXPECT_EQ(2u, r.all.size());
                EXPECT_EQ(c.data.size(), r.file.length);
                EXPECT_EQ(c.data, exported);
                break;
            case BLOCK:
                EXPECT_EQ(slice(c.data, 0, bs < c.data.size() ? bs : c.data.size()), exported);
                break;
            case WRITTEN:
            case SLACK: {
                EXPECT_EQ(2u, r.all.size());
                ASSERT_GE(exported.size(), c.data.size());
                EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), exported.begin()));
                if (r.file.final_check == nullptr) {
                    EXPECT_EQ(SLACK, c.end);
                    break;
                }
                const uint64_t kept = written_final_size(r.file.final_check, exported, r.file.expected_size);
                if (c.end == WRITTEN)
                    EXPECT_EQ(c.data.size(), kept);
                else
                    EXPECT_EQ(exported.size(), kept);
                break;
            }
            }
        });
    }
}

// Files whose end the pass finds in their own structure, each with a text right after
// it or a few zero blocks later (nothing found inside them): the file found by its kind and exported byte for byte,
// and the text after it found and exported whole.
TEST(DefaultToolsCarve, TheTextAfterEachFileIsFoundWhole)
{
    auto after = [](const char *name) { return fixture_file("ends-after", std::string(name) + ".gz"); };
    auto variant2 = [](const char *name) { return fixture_file("variants2", std::string(name) + ".gz"); };
    const tool_file_t files[] = {
        // OpenPGP: gpg's keys, signatures and messages; Debian's archive keyrings.
        {"ed25519 public key", after("ed25519-pub.gpg"), "gpg", &format_gpg, EXACT},
        {"RSA public key", after("rsa-pub.gpg"), "gpg", &format_gpg, EXACT},
        {"key with two subkeys and certifications", after("certified.gpg"), "gpg", &format_gpg, EXACT},
        {"signed message", after("signed.gpg"), "gpg", &format_gpg, EXACT},
        {"detached signature", after("words.sig"), "gpg", &format_gpg, EXACT},
        {"message to a cv25519 subkey", after("cv25519.gpg"), "gpg", &format_gpg, EXACT},
        {"Debian's archive keyring", after("debian-archive-keyring.gpg"), "gpg", &format_gpg, EXACT},
        {"Debian's stable release key", after("debian-bookworm-stable.gpg"), "gpg", &format_gpg, EXACT},
        // qemu-img convert -c: the last cluster's compressed data ends the image.
        {"compressed qcow2", after("compressed.qcow2"), "cow", &format_cow, EXACT},
        {"compressed qcow2, 4 KiB clusters", after("compressed-4k.qcow2"), "cow", &format_cow, EXACT},
        // ImageMagick's DPX: its header's length counts a byte a sample.
        {"DPX 8 bits", after("picture-8.dpx"), "dpx", &format_dpx, EXACT},
        {"DPX 10 bits", after("picture-10.dpx"), "dpx", &format_dpx, EXACT},
        {"DPX 12 bits", after("picture-12.dpx"), "dpx", &format_dpx, EXACT},
        {"DPX 16 bits", after("picture-16.dpx"), "dpx", &format_dpx, EXACT},
        {"FLAC with an ID3v1 tag", after("tagged.flac"), "flac", &format_flac, EXACT},
        // Unix archives, walked member by member: Debian's hello package, a package whose
        // data.tar.xz starts on a block (its xz head there), libc6-dev's libc_nonshared.a,
        // a library of gcc's objects, one of them starting on a block, and an archive of
        // texts whose second member's header (text too) starts on a block.
        {"Debian's hello package", variant2("hello.deb"), "deb", &format_ar, EXACT},
        {"package whose data.tar.xz starts on a block", variant2("tides.deb"), "deb", &format_ar, EXACT},
        {"libc6-dev's libc_nonshared.a", variant2("libc_nonshared.a"), "a", &format_ar, EXACT},
        {"ar rcs of gcc's objects, one on a block", variant2("libtides.a"), "a", &format_ar, EXACT},
        {"ar rc of texts, a member header on a block", variant2("notes.a"), "a", &format_ar, EXACT},
    };
    for (const tool_file_t &f : files)
        testsupport::expect_text_found_after(f.what, f.data, {f.extension, f.format});
}

} // namespace

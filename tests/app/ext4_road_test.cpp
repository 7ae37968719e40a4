// A volume the system recognises but does not read (ext4, made by mkfs.ext4 -d with
// pictures and sounds, two of them removed afterwards by debugfs): mapped as a drive
// letter and scanned, nothing is listed, the block size is found from the files
// themselves, and every picture and sound, the removed ones too, is carved where it
// starts and exported byte for byte; the image is unchanged.
#include "app_test_util.h"

#include "file_recovery/partition/fs_types.h"

#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <fstream>
#include <sstream>

namespace {

using namespace apptest;

struct Ext4File {
    std::string name;
    uint64_t size;
    std::string sha256;
    uint64_t offset;
};

std::vector<Ext4File> read_manifest()
{
    std::vector<Ext4File> files;
    std::ifstream in(testsupport::fixture_path("images/ext4-files.manifest"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        Ext4File f;
        int removed;
        if (fields >> kind && kind == "file" && fields >> f.name >> f.size >> f.sha256 >> f.offset >> removed)
            files.push_back(f);
    }
    return files;
}

using Ext4Road = RoadTest;

TEST_F(Ext4Road, EveryPictureAndSoundIsCarvedWhole)
{
    const std::vector<Ext4File> files = read_manifest();
    ASSERT_EQ(5u, files.size());
    const std::string image = testsupport::fixture_image_file("ext4-files");
    const std::string digest = testsupport::sha256_file(image);
    const std::string dest = testsupport::scratch_dir("ext4_road");
    RoadRun run;
    ASSERT_NO_FATAL_FAILURE(run_road("E=" + image, 'E', 3, dest, &run));
    ASSERT_NE(nullptr, scan_params.partition);
    EXPECT_EQ(UP_EXT4, scan_params.partition->upart_type);
    EXPECT_EQ(4096u, scan_params.blocksize);
    EXPECT_EQ(0u, run.listed); // ext4 is not read: nothing listed
    const std::string root = dest + "/Marvik数据恢复的文件";

    for (const Ext4File &f : files) {
        const carved_file_t *found = nullptr;
        std::wstring key;
        for (const auto &[k, list] : g_selFoundFileMap)
            for (const carved_file_t *c : list)
                if (c->location.start == f.offset) {
                    found = c;
                    key = k;
                }
        ASSERT_NE(nullptr, found) << f.name << " at " << f.offset;
        const std::string ext = f.name.substr(f.name.rfind('.') + 1);
        EXPECT_EQ(ext, found->extension) << f.name;
        char name[64];
        snprintf(name, sizeof(name), "%07u.%s", static_cast<uint32_t>(f.offset / 512), ext.c_str());
        const std::vector<uint8_t> got = testsupport::read_file(root + "/" + export_folder(key) + "/" + name);
        EXPECT_EQ(f.size, got.size()) << f.name;
        EXPECT_EQ(f.sha256, testsupport::sha256_bytes(got.data(), got.size())) << f.name;
    }
    expect_all_exported(run, dest);
    unmap_volumes();
    EXPECT_EQ(digest, testsupport::sha256_file(image));
}

} // namespace

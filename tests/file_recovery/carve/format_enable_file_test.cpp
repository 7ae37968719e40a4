/*
 * These tests check load_format_enables and save_format_enables against a scratch home and working
 * folder set up by userfiles::Places. Loading reads "extension,setting" lines from a config file
 * and sets the enabled flag on each format whose extension matches. Saving writes one such line
 * per named format. The config in HOME is read or written first, and the working directory's file
 * is used only when that one is missing or can't be created.
 */
#include "user_files_test_util.h"

#include "file_recovery/carve/format_enable_file.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

// The two "jpg" entries show that a line changes every format with that extension, not just the
// first; the entry with a null extension is never matched.
const format_desc_t jpg_a{"jpg", "JPG picture", 0, 0, 1, 1, nullptr};
const format_desc_t jpg_b{"jpg", "JPEG in another module", 0, 0, 1, 1, nullptr};
const format_desc_t png{"png", "Portable Network Graphics", 0, 0, 1, 1, nullptr};
const format_desc_t tenx{"xxxxxxxxxx", "", 0, 0, 1, 1, nullptr};
const format_desc_t unnamed{nullptr, "", 0, 0, 1, 1, nullptr};

// The list ends with an entry whose descriptor is null, which flags skips, so only the five
// formats are compared.
std::vector<format_enable_t> list_with(uint32_t enabled)
{
    return {{enabled, &jpg_a}, {enabled, &jpg_b}, {enabled, &png}, {enabled, &tenx}, {enabled, &unnamed}, {0, nullptr}};
}

// This gives one value per named format in list order, which is the order listed in the comment on
// after.
std::vector<uint32_t> flags(const std::vector<format_enable_t> &list)
{
    std::vector<uint32_t> out;
    for (const format_enable_t &e : list)
        if (e.descriptor != nullptr)
            out.push_back(e.enabled);
    return out;
}

void write(const std::string &path, const std::string &text)
{
    // ASSERT_TRUE here leaves only this helper, so a failed write is reported but the test still
    // goes on.
    ASSERT_TRUE(testsupport::write_file(path, text.data(), text.size())) << path;
}

} // namespace

TEST(FormatEnableFile, LinesTurnFormatsOnAndOff)
{
    userfiles::Places places(testsupport::scratch_dir("enable_lines_home"), testsupport::scratch_dir("enable_lines_work"));
    // The cases show what the loader accepts. "enabled" turns a format on, so a setting seems to
    // need only to start with "enable". " enable" turns it off. A line with no comma changes
    // nothing. "png," with nothing after the comma turns png off.
    struct {
        const char *what;
        std::string text;
        uint32_t initially;
        std::vector<uint32_t> after; // jpg, jpg, png, xxxxxxxxxx, (no extension)
    } cases[] = {
        {"every exact match", "jpg,disable\n", 1, {0, 0, 1, 1, 1}},
        {"case counts", "JPG,disable\n", 1, {1, 1, 1, 1, 1}},
        {"six letters count", "jpg,enabled\n", 0, {1, 1, 0, 0, 0}},
        {"a space is not enable", "jpg, enable\n", 1, {0, 0, 1, 1, 1}},
        {"no comma", "jpg\npng disable\n", 1, {1, 1, 1, 1, 1}},
        {"empty setting", "png,", 1, {1, 1, 0, 1, 1}},
        {"CR LF lines", "jpg,disable\r\npng,disable\r\n", 1, {0, 0, 0, 1, 1}},
        {"the last line wins", "jpg,enable\njpg,disable\n", 1, {0, 0, 1, 1, 1}},
        {"a long line is read in pieces", std::string(520, 'x') + ",disable\n", 1, {1, 1, 1, 0, 1}},
    };
    // Each case rewrites the home config and loads into a fresh list, so no case sees an earlier
    // one's flags.
    for (auto &c : cases) {
        write(places.home + "/.sorvane.cfg", c.text);
        std::vector<format_enable_t> list = list_with(c.initially);
        EXPECT_EQ(0, load_format_enables(list.data())) << c.what;
        EXPECT_EQ(c.after, flags(list)) << c.what;
    }
}

TEST(FormatEnableFile, HomeWinsOverTheWorkingDirectory)
{
    userfiles::Places places(testsupport::scratch_dir("enable_where_home"), testsupport::scratch_dir("enable_where_work"));
    write(places.home + "/.sorvane.cfg", "png,disable\n");
    write(places.work + "/sorvane.cfg", "jpg,disable\n");
    {
        std::vector<format_enable_t> list = list_with(1);
        testsupport::LogCapture log;
        EXPECT_EQ(0, load_format_enables(list.data()));
        EXPECT_EQ((std::vector<uint32_t>{1, 1, 0, 1, 1}), flags(list));
        // The log names only the home file, so the working directory's file was not read at all.
        EXPECT_EQ("Load parameters from " + places.home + "/.sorvane.cfg\n", log.text());
    }
    std::filesystem::remove(places.home + "/.sorvane.cfg");
    // Once the home file is gone, the working directory's relative "sorvane.cfg" is loaded,
    // whether HOME is set or unset.
    for (bool home_set : {true, false}) {
        if (!home_set)
            unsetenv("HOME");
        std::vector<format_enable_t> list = list_with(1);
        testsupport::LogCapture log;
        EXPECT_EQ(0, load_format_enables(list.data()));
        EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 1, 1}), flags(list));
        EXPECT_EQ("Load parameters from sorvane.cfg\n", log.text());
    }
    std::filesystem::remove(places.work + "/sorvane.cfg");
    std::vector<format_enable_t> list = list_with(1);
    testsupport::LogCapture log;
    // With neither file present, the load returns -1, leaves every flag as it was and logs
    // nothing.
    EXPECT_EQ(-1, load_format_enables(list.data()));
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1, 1}), flags(list));
    EXPECT_EQ("", log.text());
}

TEST(FormatEnableFile, SavedSettingsLoadBack)
{
    userfiles::Places places(testsupport::scratch_dir("enable_save_home"), testsupport::scratch_dir("enable_save_work"));
    std::vector<format_enable_t> list = list_with(1);
    list[2].enabled = 0;
    {
        testsupport::LogCapture log;
        EXPECT_EQ(0, save_format_enables(list.data()));
        EXPECT_EQ("Create file " + places.home + "/.sorvane.cfg\n", log.text());
    }
    std::vector<uint8_t> text = testsupport::read_file(places.home + "/.sorvane.cfg");
    // Only four lines are written, because the format with no extension is left out.
    EXPECT_EQ("jpg,enable\njpg,enable\npng,disable\nxxxxxxxxxx,enable\n", std::string(text.begin(), text.end()));
    std::vector<format_enable_t> loaded = list_with(1);
    EXPECT_EQ(0, load_format_enables(loaded.data()));
    EXPECT_EQ(flags(list), flags(loaded));

    // HOME names a folder that does not exist: the working directory takes the file.
    setenv("HOME", (places.home + "/missing").c_str(), 1);
    // HOME now names a missing folder, so the save logs the failed create and then writes the file
    // in the working directory.
    testsupport::LogCapture log;
    EXPECT_EQ(0, save_format_enables(list.data()));
    EXPECT_EQ("Can't create file " + places.home + "/missing/.sorvane.cfg: No such file or directory\n"
              "Create file sorvane.cfg\n",
              log.text());
    EXPECT_TRUE(std::filesystem::exists(places.work + "/sorvane.cfg"));
}

/*
 * Tests the decoding of drive serials, the machine identifier built from processor and disk data,
 * and the text of network-adapter addresses. Serial tests either place a field at an offset inside
 * a zeroed byte area and pass it to DecodeDiskSerial, or answer the drive query through
 * FakeDiskScope and check the device, access, control code and handle closing. Identifier tests
 * set both salt variables with EnvGuard and write a scratch configuration file. They then compare
 * the result with a reference MD5 of head salt, processor id, serial and tail salt, split into
 * four groups of eight hex digits.
 */
#include "services/disk_serial.h"
#include "services/mac_address.h"
#include "services/machine_id.h"

#include "env_guard.h"
#include "md5_reference.h"
#include "fake_disk.h"
#include "file_text.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>

namespace {

// The query's output area with `field` (and its terminating zero) at offset 40.
std::string decode(const std::string &field)
{
    // The area is zero-filled, so the byte after the field is its terminator and the 40 bytes
    // before it are zeros; a 4-character field gives a 45-byte area.
    std::vector<uint8_t> area(40 + field.size() + 1, 0);
    std::copy(field.begin(), field.end(), area.begin() + 40);
    // The whole area size is passed as the returned byte count, so the decoder sees only the field
    // and its terminator after offset 40.
    return DecodeDiskSerial(40, area.data(), area.size());
}

// Four groups of eight lowercase hex digits joined by hyphens, 35 characters in all.
const std::regex kMachineIdShape("^[0-9a-f]{8}(-[0-9a-f]{8}){3}$");

} // namespace

TEST(DiskSerial, DecodesHexadecimalAndPlainSerials)
{
    struct Case {
        std::string field, text;
    } cases[] = {
        {"3132333435363738", "21436587"},  // hexadecimal, swapped in pairs
        {"ABCDEFG", "BADCFE"},            // plain text; the odd last character is dropped
        {"        ", ""},                 // blanks count as zeros
        {"20203132", "21"},               // decoded blanks are trimmed
        {"4a4B", "KJ"},                   // hexadecimal digits in either case
        {"313", ""},                      // a trailing digit is dropped, then the odd "1"
        {"3100", ""},                     // the zero byte swaps to the front and ends the text
        {"0131", "1013"},                 // 0x01 is not printable: taken as plain text
        {"  WD-WX11  ", "DWW-1X 1"},
        {"AB\x01" "C", ""},               // neither hexadecimal nor printable
        {"\xc3\xa9" "AB", ""},
        {"", ""},
    };
    // The field is echoed in quotes on failure so that leading and trailing blanks stay visible.
    for (const Case &c : cases)
        EXPECT_EQ(c.text, decode(c.field)) << '"' << c.field << '"';
}

TEST(DiskSerial, DecodingStaysInsideTheReturnedBytes)
{
    // With no terminator anywhere, only the returned byte count can end a field.
    std::vector<uint8_t> area(200, 'A'); // no zero byte anywhere
    // Offset 0, a negative offset, an offset equal to the returned count, and one of 2^40 far past
    // it each give empty text.
    EXPECT_EQ("", DecodeDiskSerial(0, area.data(), area.size()));
    EXPECT_EQ("", DecodeDiskSerial(-5, area.data(), area.size()));
    EXPECT_EQ("", DecodeDiskSerial(200, area.data(), area.size()));
    EXPECT_EQ("", DecodeDiskSerial(int64_t(1) << 40, area.data(), area.size()));
    // The field runs to the end of the returned bytes, not of the buffer.
    EXPECT_EQ("AAAA", DecodeDiskSerial(100, area.data(), 105)); // 5 characters, odd
    // From offset 102 to 200 there are 98 characters, an even count, so none is dropped and each
    // swapped pair of 'A' stays the same.
    EXPECT_EQ(std::string(98, 'A'), DecodeDiskSerial(102, area.data(), area.size()));
}

TEST(DiskSerial, OverlongSerialsAreBounded)
{
    std::string plain(5000, 'Q');
    EXPECT_EQ(std::string(kDecodedSerialMax - 1, 'Q'), decode(plain)); // 999, odd: one dropped
    // The same overlong serial in hexadecimal: 6000 digits decode pairwise to 3000 bytes and must
    // stop at the same bound as the plain text.
    std::string hex;
    for (int i = 0; i < 3000; i++)
        hex += "51";
    EXPECT_EQ(std::string(kDecodedSerialMax - 1, 'Q'), decode(hex));
}

TEST(DiskSerial, QueriesPhysicalDriveZeroForItsStorageProperties)
{
    // FakeDiskScope routes the drive open, query and close into the FakeDisk it holds, which
    // records the arguments checked below.
    FakeDiskScope scope;
    FakeDisk &disk = scope.disk();
    fake_disk_answer(disk, "  WD-WCC4E1234567");
    // Traced: "  WD-WCC4E1234567" swaps pairs to "  DWW-CCE4214365" plus a lone '7' that is
    // dropped, and trimming the blanks leaves the 14 characters expected.
    EXPECT_EQ("DWW-CCE4214365", GetDisk0Serial());
    EXPECT_EQ(L"\\\\.\\PhysicalDrive0", disk.path);
    // Access 0 only queries the device; share 3 admits other readers and writers.
    EXPECT_EQ(0u, disk.access);
    EXPECT_EQ(3u, disk.share);
    EXPECT_EQ(3u, disk.creation); // an existing device
    EXPECT_EQ(static_cast<DWORD>(IOCTL_STORAGE_QUERY_PROPERTY), disk.code);
    // The property query is 12 zero bytes: the standard query for the device descriptor, with no
    // extra parameters.
    EXPECT_EQ(std::vector<uint8_t>(12, 0), disk.query);
    EXPECT_EQ(1, disk.closes);

    char serial[256];
    // The decoded length is the return value, and the drive number selects the device path.
    EXPECT_EQ(14, GetPhysicalDiskSerial(3, serial));
    EXPECT_EQ(L"\\\\.\\PhysicalDrive3", disk.path);
}

TEST(DiskSerial, UnusableAnswersGiveNoSerial)
{
    struct Case {
        const char *what;
        // Puts the fake disk into the state under test before the query runs.
        void (*set)(FakeDisk &);
        // nullptr marks the long-serial case, whose expected text is built in the loop.
        const char *serial;
        // The handle is closed once in every case except when the open itself failed.
        int closes;
    } cases[] = {
        {"device does not open", [](FakeDisk &d) { d.openFails = true; }, "", 0},
        {"query fails", [](FakeDisk &d) { fake_disk_answer(d, "ABCD"), d.queryFails = true; }, "", 1},
        {"descriptor too short for the offset field", [](FakeDisk &d) { fake_disk_answer(d, "ABCD"), d.returned = 27; },
         "", 1},
        {"offset past the returned bytes",
         [](FakeDisk &d) {
             // The field offset 5000 lies beyond the 100 bytes reported as returned.
             fake_disk_answer(d, "ABCD", 5000);
             d.returned = 100;
         },
         "", 1},
        {"serial not starting with a letter or digit", [](FakeDisk &d) { fake_disk_answer(d, "X-YZ"); }, "", 1},
        {"no serial field", [](FakeDisk &d) { fake_disk_answer(d, "ABCD", 0); }, "", 1},
        {"long serial", [](FakeDisk &d) { fake_disk_answer(d, std::string(600, 'S')); }, nullptr, 1},
    };
    for (const Case &c : cases) {
        FakeDiskScope scope;
        c.set(scope.disk());
        char serial[256];
        // The '#' fill makes a missing terminator or an untouched buffer show up as a mismatch.
        std::memset(serial, '#', sizeof serial);
        int len = GetPhysicalDiskSerial(0, serial);
        // A 600-character serial is cut to 255 characters, leaving the last byte of the 256-byte
        // buffer for the terminator.
        std::string expected = c.serial ? c.serial : std::string(255, 'S');
        EXPECT_EQ(static_cast<int>(expected.size()), len) << c.what;
        // Reading the buffer as a C string checks that the terminator sits right after the
        // returned length.
        EXPECT_EQ(expected, std::string(serial)) << c.what;
        EXPECT_EQ(c.closes, scope.disk().closes) << c.what;
    }
}

TEST(MachineId, DigestOfSaltedInputsInFourGroupsAndRecorded)
{
    // Fixed salts make the digest reproducible; EnvGuard restores the previous values afterwards.
    EnvGuard env({{"RECOVERY_ID_SALT_HEAD", "hd12"}, {"RECOVERY_ID_SALT_TAIL", "tl34"}});
    std::string path = testsupport::scratch_dir("machine_id_record") + "/config.ini";
    ASSERT_TRUE(testsupport::write_file(path, "[App]\nfsi = 1\n", 14));
    const std::string cpu = "BFEBFBFF000906EA0000000000000000";

    std::string id = MakeMachineId(cpu, "S3RIAL", path);

    // Head salt, processor id, serial and tail salt are concatenated with no separators.
    std::string hex = reference_md5_hex("hd12" + cpu + "S3RIAL" + "tl34");
    EXPECT_EQ(hex.substr(0, 8) + "-" + hex.substr(8, 8) + "-" + hex.substr(16, 8) + "-" + hex.substr(24), id);
    EXPECT_TRUE(std::regex_match(id, kMachineIdShape)) << id;
    // The original text is kept, and a [log] section follows it with the processor id, the serial
    // and the unsplit digest.
    EXPECT_EQ("[App]\nfsi = 1\n[log]\ncpuNum = " + cpu + "\nhdNum = S3RIAL\nmd5 = " + hex + "\n", file_text(path));

    // Without a disk serial the identifier still forms.
    std::string no_disk = MakeMachineId(cpu, "", path);
    // Only the first group is compared; an empty serial simply adds nothing to the digest input.
    EXPECT_EQ(reference_md5_hex("hd12" + cpu + "tl34").substr(0, 8), no_disk.substr(0, 8));
    // The serial line is still written, with an empty value.
    EXPECT_NE(std::string::npos, file_text(path).find("\nhdNum = \n"));
}

TEST(MachineId, MissingConfigurationStillGivesTheIdentifier)
{
    // nullptr unsets both salts; an identifier of the same shape must still form.
    EnvGuard env({{"RECOVERY_ID_SALT_HEAD", nullptr}, {"RECOVERY_ID_SALT_TAIL", nullptr}});
    std::string dir = testsupport::scratch_dir("machine_id_no_config");
    // The configuration sits in a subdirectory that does not exist, and the check below requires
    // that neither it nor any file gets created.
    std::string id = MakeMachineId("00", "X", dir + "/MKRecFile/config.ini");
    EXPECT_TRUE(std::regex_match(id, kMachineIdShape)) << id;
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(MachineId, UsesThisProcessorAndTheFirstDisk)
{
    FakeDiskScope scope;
    // This field decodes to "21436587", the serial the first drive must contribute.
    fake_disk_answer(scope.disk(), "3132333435363738");
    std::string path = testsupport::scratch_dir("machine_id_machine") + "/config.ini";
    ASSERT_TRUE(testsupport::write_file(path, "", 0));

    std::string cpu = GetCpuId();
    // The processor id is 32 uppercase hex digits and stays the same on every call.
    EXPECT_TRUE(std::regex_match(cpu, std::regex("^[0-9A-F]{32}$"))) << cpu;
    EXPECT_EQ(cpu, GetCpuId());

    std::string id = GetMachineId(path);
    EXPECT_TRUE(std::regex_match(id, kMachineIdShape)) << id;
    // GetMachineId must equal MakeMachineId fed with this processor and the decoded first-drive
    // serial.
    EXPECT_EQ(id, MakeMachineId(cpu, "21436587", path));
    std::string text = file_text(path);
    EXPECT_NE(std::string::npos, text.find("cpuNum = " + cpu + "\nhdNum = 21436587\n")) << text;
}

TEST(DiskSerial, DumpListsEveryDriveThatHasASerial)
{
    FakeDiskScope scope;
    fake_disk_answer(scope.disk(), "3132");
    testing::internal::CaptureStdout();
    DumpDiskSerials();
    std::string out = testing::internal::GetCapturedStdout();
    // Sixteen drives are tried, and the fake answers the same serial for each one.
    EXPECT_EQ(16, scope.disk().opens);
    // Printed drive numbers start at 1, and the first line starts at offset 0, so nothing comes
    // before it.
    EXPECT_EQ(0u, out.find("第1块硬盘的序列号为：21\n第2块硬盘的序列号为：21\n")) << out;
    EXPECT_NE(std::string::npos, out.find("第16块硬盘的序列号为：21\n")) << out;

    // When no drive opens, nothing at all is printed.
    scope.disk().openFails = true;
    testing::internal::CaptureStdout();
    DumpDiskSerials();
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(MachineId, NetworkAdapterAddressesAsHexText)
{
    std::string text = GetMacAddresses();
    // Zero or more 12-digit uppercase hex addresses are run together with no separators, so an
    // empty text also matches.
    EXPECT_TRUE(std::regex_match(text, std::regex("([0-9A-F]{12})*"))) << text;
    EXPECT_LE(text.size(), 2048u);
}

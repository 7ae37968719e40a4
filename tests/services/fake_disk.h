#pragma once
// A physical disk that answers the serial query with bytes a test chooses, in place
// of the kernel calls, and records how it was asked.
#include "services/disk_serial.h"

#include <cstdint>
#include <string>
#include <vector>

struct FakeDisk {
    // What the disk answers.
    bool openFails = false;
    bool queryFails = false;
    std::vector<uint8_t> output; // copied into the caller's area (as far as it fits)
    DWORD returned = 0;          // the byte count the query reports

    // How it was asked.
    int opens = 0, queries = 0, closes = 0;
    std::wstring path;
    DWORD access = 0xFFFFFFFF, share = 0, creation = 0, code = 0;
    std::vector<uint8_t> query;
};

// Installs the fake for the scope of one test and restores the system's calls.
class FakeDiskScope {
public:
    FakeDiskScope();
    ~FakeDiskScope();
    FakeDisk &disk();
    FakeDiskScope(const FakeDiskScope &) = delete;
    FakeDiskScope &operator=(const FakeDiskScope &) = delete;

private:
    const DiskQueryCalls *before_;
};

// A device descriptor whose serial field holds `serial` (and its terminating zero)
// at `offset` (0: no serial field); `returned` is set to the descriptor's length.
void fake_disk_answer(FakeDisk &disk, const std::string &serial, uint32_t offset = 48);

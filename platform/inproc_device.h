#pragma once
// Devices served from inside the process under a device path such as "\\.\Q:".
// CreateFileA finds a registered path before it looks at the volume map, so a test
// device goes through the same ReadFile / SetFilePointer / DeviceIoControl calls, and
// the same disk back end above them, as a real volume.
#include <cstdint>
#include <memory>
#include <string>

// What the device queries answer.
struct device_facts_t {
    uint64_t size = 0;
    uint32_t sector_size = 512;
    uint32_t heads = 255;
    uint32_t sectors_per_track = 63;
    uint64_t cylinders = 0; // 0: size / (heads x sectors x sector size)
    uint32_t media_type = 12; // FixedMedia
    bool has_descriptor = false; // storage property: vendor, product, revision, serial
    std::string vendor;
    std::string product;
    std::string revision;
    std::string serial;
};

enum device_query_t {
    DEVICE_QUERY_GEOMETRY,
    DEVICE_QUERY_GEOMETRY_EX,
    DEVICE_QUERY_LENGTH,
    DEVICE_QUERY_STORAGE_PROPERTY,
    DEVICE_QUERY_FILE_SIZE,
    DEVICE_QUERY_FREE_SPACE,
};

class inproc_device {
public:
    virtual ~inproc_device() = default;
    // ReadFile at pos: true with *done bytes (short at the end), or false with a
    // Windows error code in *error.
    virtual bool read(void *buffer, uint32_t count, uint64_t pos, uint32_t *done, uint32_t *error) = 0;
    // Answers one query, or false with a Windows error code in *error.
    virtual bool query(device_query_t query, device_facts_t *facts, uint32_t *error) = 0;
    // Where SetFilePointer(FILE_END) lands.
    virtual uint64_t end() = 0;
};

// Registers (or replaces) the device under a path; paths compare byte for byte.
void inproc_device_register(const std::string &path, std::shared_ptr<inproc_device> device);
void inproc_device_unregister(const std::string &path);
std::shared_ptr<inproc_device> inproc_device_find(const std::string &path);

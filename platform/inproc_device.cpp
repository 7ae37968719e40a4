/*
 * Keeps the registry of in-process devices: a map from exact path to shared device, guarded by one
 * mutex. Registering a path again replaces its device, and find gives the caller its own shared
 * owner.
 */
#include "platform/inproc_device.h"

#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;

std::map<std::string, std::shared_ptr<inproc_device>> &registry()
{
    static std::map<std::string, std::shared_ptr<inproc_device>> devices;
    return devices;
}

} // namespace

void inproc_device_register(const std::string &path, std::shared_ptr<inproc_device> device)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    registry()[path] = std::move(device);
}

void inproc_device_unregister(const std::string &path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    registry().erase(path);
}

std::shared_ptr<inproc_device> inproc_device_find(const std::string &path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = registry().find(path);
    return it == registry().end() ? nullptr : it->second;
}

// The executable's path in the system's spelling, cut to a small buffer as the system
// cuts it, and the working directory set from a backslashed path.
#include "platform/text_convert.h"
#include "platform/win32.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

std::wstring real_exe()
{
    std::string path = std::filesystem::read_symlink("/proc/self/exe").string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return utf8_to_wide(path);
}

TEST(ProcessPaths, ModuleFileNameIsTheRealPathCutToTheBuffer)
{
    const std::wstring full = real_exe();
    std::vector<wchar_t> buf(full.size() + 1, L'#');
    EXPECT_EQ(full.size(), GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size())));
    EXPECT_EQ(full, std::wstring(buf.data()));
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());

    // One unit short: cut, terminated, the size answered and the error set.
    std::vector<wchar_t> small(full.size(), L'#');
    EXPECT_EQ(small.size(), GetModuleFileNameW(nullptr, small.data(), static_cast<DWORD>(small.size())));
    EXPECT_EQ(full.substr(0, small.size() - 1), std::wstring(small.data()));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(0u, GetModuleFileNameW(nullptr, nullptr, 0));

    int other = 0;
    EXPECT_EQ(0u, GetModuleFileNameW(reinterpret_cast<HMODULE>(&other), buf.data(), static_cast<DWORD>(buf.size())));
}

TEST(ProcessPaths, CurrentDirectoryTakesTheSystemsSpelling)
{
    const std::filesystem::path saved = std::filesystem::current_path();
    const std::string dir = testsupport::scratch_dir("process_paths");
    std::filesystem::create_directories(dir + "/bin");
    std::filesystem::create_directories(dir + "/TbRec");
    std::string spelled = dir + "/bin/../TbRec";
    std::replace(spelled.begin(), spelled.end(), '/', '\\');
    EXPECT_TRUE(SetCurrentDirectoryW(utf8_to_wide(spelled).c_str()));
    EXPECT_EQ(std::filesystem::canonical(dir + "/TbRec"), std::filesystem::current_path());
    EXPECT_FALSE(SetCurrentDirectoryW(utf8_to_wide(dir + "\\missing").c_str()));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_FALSE(SetCurrentDirectoryW(L""));
    std::filesystem::current_path(saved);
}

} // namespace

#pragma once
// HOME and the working directory of one test, given back afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace userfiles {

struct Places {
    std::string home;
    std::string work;
    std::string saved_home;
    bool had_home;
    std::filesystem::path saved_cwd;

    // Both folders are fresh scratch folders; HOME points to the first.
    Places(const std::string &home_dir, const std::string &work_dir)
        : home(home_dir), work(work_dir), saved_cwd(std::filesystem::current_path())
    {
        const char *h = getenv("HOME");
        had_home = h != nullptr;
        if (had_home)
            saved_home = h;
        setenv("HOME", home.c_str(), 1);
        std::filesystem::current_path(work);
    }
    ~Places()
    {
        std::filesystem::current_path(saved_cwd);
        if (had_home)
            setenv("HOME", saved_home.c_str(), 1);
        else
            unsetenv("HOME");
    }
    Places(const Places &) = delete;
    Places &operator=(const Places &) = delete;
};

} // namespace userfiles

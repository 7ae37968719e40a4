// The web-view engine's loading: only "wke.dll" of the working folder (TbRec), all
// four entry points or nothing, wkeInit once, and the control's class only with an
// engine. The engines are stand-ins built with the tests (support/fake_wke).
#include "app/controls/wke_loader.h"
#include "app/controls/wke_webkit.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace SOUI;

namespace {

// A fresh folder made the working folder while the object lives, holding `engine`
// copied in as wke.dll (none for null).
class WorkingFolder {
public:
    explicit WorkingFolder(const char *engine)
    {
        static int serial = 0;
        dir = fs::temp_directory_path() / ("wke-tbrec-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(dir);
        if (engine)
            fs::copy_file(engine, dir / "wke.dll");
        old = fs::current_path();
        fs::current_path(dir);
    }
    ~WorkingFolder()
    {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    // Whether the folder's wke.dll is loaded in the process now.
    bool loaded() const
    {
        void *h = dlopen((dir / "wke.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }
    fs::path dir, old;
};

int init_count(const SWkeLoader &loader)
{
    auto count = reinterpret_cast<int (*)()>(GetProcAddress(loader.m_hModWke, "fake_wke_init_count"));
    return count ? count() : -1;
}

// Another class registered under the control's name first.
class OtherWebkit : public SWindow {
    SOUI_CLASS_NAME(OtherWebkit, SWindow, L"wkeWebkit")
};

bool has_webkit(const SObjectFactoryMgr &f)
{
    return f.HasFactory(ObjectInfo(L"wkeWebkit", Window));
}

} // namespace

TEST(WkeLoader, RegistersTheControlOnlyWithAllFourEntryPoints)
{
    struct Case {
        const char *engine;
        bool registered;
    } cases[] = {{nullptr, false}, {FAKE_WKE_THREE, false}, {FAKE_WKE_FOUR, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.engine ? c.engine : "no engine");
        WorkingFolder tbrec(c.engine);
        SObjectFactoryMgr factories;
        {
            SWkeLoader loader;
            EXPECT_EQ(&loader, g_pWkeLoader);
            EXPECT_EQ(c.registered, RegisterWkeWebkit(factories, loader));
            EXPECT_EQ(c.registered, has_webkit(factories));
            EXPECT_EQ(c.registered, loader.m_hModWke != nullptr);
            // An incomplete engine is released again at once.
            EXPECT_EQ(c.registered, tbrec.loaded());
            if (c.registered) {
                EXPECT_NE(nullptr, loader.m_funWkeCreateWebView);
                EXPECT_NE(nullptr, loader.m_funWkeDestroyWebView);
                EXPECT_NE(nullptr, loader.m_funWkeShutdown);
                EXPECT_EQ(1, init_count(loader));
                // Ready already: no second load or wkeInit; the registration stays.
                HMODULE mod = loader.m_hModWke;
                EXPECT_TRUE(loader.Init());
                EXPECT_FALSE(RegisterWkeWebkit(factories, loader));
                EXPECT_EQ(mod, loader.m_hModWke);
                EXPECT_EQ(1, init_count(loader));
            }
        }
        EXPECT_EQ(nullptr, g_pWkeLoader);
        EXPECT_FALSE(tbrec.loaded()); // the loader's end releases the module
    }
}

TEST(WkeLoader, KeepsAnExistingRegistration)
{
    WorkingFolder tbrec(FAKE_WKE_FOUR);
    SObjectFactoryMgr factories;
    ASSERT_TRUE(factories.RegisterWindowClass<OtherWebkit>());
    SWkeLoader loader;
    EXPECT_FALSE(RegisterWkeWebkit(factories, loader));
    const IObjectFactory *kept = factories.GetFactory(ObjectInfo(L"wkeWebkit", Window));
    EXPECT_NE(nullptr, dynamic_cast<const TplSObjectFactory<OtherWebkit> *>(kept));
}

TEST(WkeLoader, NeverSearchesTheLibraryPath)
{
    const char *path = getenv("LD_LIBRARY_PATH");
    if (!path || std::string(path).find(WKE_SEARCH_DIR) == std::string::npos)
        GTEST_SKIP() << "LD_LIBRARY_PATH does not hold " << WKE_SEARCH_DIR << " (the test is run outside ctest)";
    // The search path does hold a complete engine under that name...
    void *searched = dlopen("wke.dll", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, searched);
    dlclose(searched);
    // ...but only the working folder's counts.
    WorkingFolder tbrec(nullptr);
    SObjectFactoryMgr factories;
    SWkeLoader loader;
    EXPECT_FALSE(RegisterWkeWebkit(factories, loader));
    EXPECT_EQ(nullptr, loader.m_hModWke);
    EXPECT_FALSE(has_webkit(factories));
    EXPECT_EQ(nullptr, LoadLibraryW(L"wke.dll"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
}

TEST(LoadLibrary, PathsAndMissingNames)
{
    WorkingFolder tbrec(FAKE_WKE_FOUR);
    HMODULE bare = LoadLibraryW(L"wke.dll");
    ASSERT_NE(nullptr, bare);
    std::wstring full = (tbrec.dir / "wke.dll").wstring();
    HMODULE byPath = LoadLibraryW(full.c_str());
    EXPECT_EQ(bare, byPath); // the same file, loaded once
    EXPECT_NE(nullptr, GetProcAddress(bare, "wkeInit"));
    EXPECT_EQ(nullptr, GetProcAddress(bare, "noSuchExport"));
    EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());
    EXPECT_TRUE(FreeLibrary(byPath));
    EXPECT_TRUE(FreeLibrary(bare));
    EXPECT_FALSE(tbrec.loaded());
    EXPECT_EQ(nullptr, LoadLibraryW(L"missing.dll"));
    EXPECT_EQ(nullptr, LoadLibraryW(L""));
    EXPECT_FALSE(FreeLibrary(nullptr));
}

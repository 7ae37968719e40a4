#include "app/startup.h"

#include "app/ansi_text.h"
#include "app/controls/control_classes.h"
#include "app/controls/smiley_hooks.h"
#include "app/controls/wke_loader.h"
#include "app/dlg_do_update.h"
#include "app/main_dlg.h"
#include "app/named_ids.h"
#include "app/program_resources.h"
#include "platform/kit/app.h"
#include "platform/kit/ole.h"
#include "platform/win32.h"
#include "services/app_info.h"
#include "services/startup_request.h"

#include <cstdlib>
#include <vector>

using namespace SOUI;

const char *const kNoDisplayMessage =
    "marvik-recovery: no display to show the wizard on.\n"
    "Run it in a desktop session, or on a virtual screen: xvfb-run -a bash scripts/run.sh\n";

bool HasDisplay()
{
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *v = std::getenv(name);
        if (v != nullptr && *v != '\0')
            return true;
    }
    return false;
}

std::wstring ExecutablePath()
{
    // The path in full: a cut one would lose its last folders and with them TbRec.
    std::vector<wchar_t> buf(260);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return std::wstring();
        if (n < buf.size())
            return std::wstring(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

std::wstring WorkingDirectoryFor(const std::wstring &exePath)
{
    const size_t slash = exePath.rfind(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : exePath.substr(0, slash + 1);
    return folder + L"..\\TbRec";
}

// The update offer; true when the updater was started and the process ends.
static bool OfferUpdate()
{
    CDoUpdateDlg offer(L"发现新版本，是否立即升级到最新版本?", L"1、修复预览偶尔导致程序崩溃的问题；",
                       L"2、增加深度扫描恢复的文件类型；", L"3、修复其他累积的bug。", L"下载更新", L"取消", L"更新");
    if (offer.DoModal() != IDOK)
        return false;
    SStringA params;
    params.Format("%s %s", g_appInfo.version.c_str(), g_appInfo.productCode.c_str());
    const std::wstring wide = AnsiToWide(params);
    const HINSTANCE started = ShellExecuteW(nullptr, L"open", L"AutoUpdate.exe", wide.c_str(), nullptr, SW_SHOW);
    if (reinterpret_cast<intptr_t>(started) > 32)
        return true;
    // No updater could be started: say so and go on with this version.
    MessageBoxW(nullptr, L"无法启动升级程序，将继续使用当前版本。", L"提示", MB_OK | MB_ICONWARNING);
    return false;
}

int RunStartup(HINSTANCE instance, const StartupObserver &observer)
{
    // Made explicit: the application information is built before anything reads it.
    InitAppInfo();

    OleInitialize(nullptr);
    int exitCode = 0;

    SetCurrentDirectoryW(WorkingDirectoryFor(ExecutablePath()).c_str());
    // The web-view engine's loader outlives every window (and the application).
    SWkeLoader wkeLoader;

    // Qt draws and decodes: no component manager, render or image-decoder libraries,
    // and the kit's system skins are built in (no system resource provider).
    auto *app = new SApplication(nullptr, instance, L"SOUIHOST");
    RegisterCustomControls(*app);
    // The web view only with a complete engine in TbRec; without one the program goes on.
    RegisterWkeWebkit(*app, wkeLoader);

    app->InitXmlNamedID(namedXmlID, NAMED_ID_COUNT, TRUE);
    app->AddResProvider(CreateProgramResProvider(), L"uidef:xml_init");

    RequestLoadInfo();

    bool updating = false;
    if (g_appInfo.updateAvailable == 1)
        updating = OfferUpdate();

    if (!updating) {
        InstallSmileyNoComHooks();
        {
            CMainDlg dlg;
            if (dlg.Create(GetActiveWindow(), 0, 0, 0, 0) != nullptr) {
                dlg.SendMessage(WM_INITDIALOG, 0, 0);
                dlg.PlaceOnScreen();
                dlg.ShowWindow(SW_SHOWNORMAL);
                if (observer.mainWindowShown)
                    observer.mainWindowShown(dlg);
                exitCode = app->Run(dlg.m_hWnd);
            }
        }
        RemoveSmileyNoComHooks();
    }

    delete app;
    OleUninitialize();
    return exitCode;
}

int wWinMain(HINSTANCE instance, HINSTANCE, wchar_t *, int)
{
    return RunStartup(instance, StartupObserver());
}

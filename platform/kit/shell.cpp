/*
 * Carries the Windows shell and window calls (message boxes, folder browsing, ShellExecuteW, file
 * icons, foreground and active window) over Qt through one IShellServices. GetShellServices hands
 * out the installed services or, when none is set, a DefaultShell built on Qt dialogs, desktop
 * services and QProcess. ScriptedShell records calls and answers from queued replies, passing
 * icons and window activation to the default. Icon indices come from one process-wide table that
 * the default shell fills and the system image lists read. A folder chosen by SHBrowseForFolderW
 * is a malloc'd block that SHGetPathFromIDListEx reads and CoTaskMemFree frees.
 */
#include "platform/kit/shell.h"

#include "platform/kit/hostwnd.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/render.h"
#include "platform/kit/window_registry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>
#include <cstdlib>
#include <cstring>
#include <map>

namespace SOUI {

namespace {

// The process-wide icon table: an index per kind of icon, in order of first use.
struct IconTable {
    std::map<QString, int> byKey;
    std::vector<QIcon> icons;
    // make runs only on a key's first use, and indices are handed out in order and never removed.
    // "folder" first gets 0, then "mime:text/plain" gets 1, and "folder" again gives 0.
    int Index(const QString &key, const std::function<QIcon()> &make)
    {
        auto it = byKey.find(key);
        if (it != byKey.end())
            return it->second;
        int i = static_cast<int>(icons.size());
        icons.push_back(make());
        byKey[key] = i;
        return i;
    }
};

IconTable &icon_table()
{
    // A function-local static, built on first use and shared by the default shell and the image
    // lists.
    static IconTable t;
    return t;
}

QWidget *owner_widget(HWND owner)
{
    // An unknown or null HWND gives nullptr, so the dialog opens without a parent.
    SNativeWnd *w = SNativeWnd::FromHwnd(owner);
    return w ? w->GetWidget() : nullptr;
}

QString local_path(const SStringW &p)
{
    // "C:\dir\a.txt" becomes "C:/dir/a.txt".
    QString s = ToQ(p);
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

class DefaultShell : public IShellServices {
public:
    int MessageBox(HWND owner, const SStringW &text, const SStringW &caption, UINT type) override
    {
        QMessageBox box(owner_widget(owner));
        box.setWindowTitle(ToQ(caption));
        box.setText(ToQ(text));
        // The icon sits in bits 4–7 of type and the button set in bits 0–3. An icon value outside
        // the four mapped ones shows no icon.
        UINT icon = type & 0xF0u;
        box.setIcon(icon == MB_ICONHAND ? QMessageBox::Critical
                    : icon == MB_ICONQUESTION ? QMessageBox::Question
                    : icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
                    : icon == MB_ICONASTERISK ? QMessageBox::Information
                                              : QMessageBox::NoIcon);
        UINT kind = type & 0x0Fu;
        std::map<QAbstractButton *, int> answers;
        auto add = [&](const QString &t, QMessageBox::ButtonRole role, int id) {
            answers[static_cast<QAbstractButton *>(box.addButton(t, role))] = id;
        };
        // Kinds other than MB_OKCANCEL, MB_YESNO and MB_YESNOCANCEL get a single OK button.
        if (kind == MB_OKCANCEL) {
            add(QStringLiteral("确定"), QMessageBox::AcceptRole, IDOK);
            add(QStringLiteral("取消"), QMessageBox::RejectRole, IDCANCEL);
        } else if (kind == MB_YESNO || kind == MB_YESNOCANCEL) {
            add(QStringLiteral("是"), QMessageBox::YesRole, IDYES);
            add(QStringLiteral("否"), QMessageBox::NoRole, IDNO);
            if (kind == MB_YESNOCANCEL)
                add(QStringLiteral("取消"), QMessageBox::RejectRole, IDCANCEL);
        } else {
            add(QStringLiteral("确定"), QMessageBox::AcceptRole, IDOK);
        }
        box.exec();
        // Only buttons added here have an answer. If the box closes without one of them, MB_OK
        // answers IDOK and every other kind answers IDCANCEL.
        auto it = answers.find(box.clickedButton());
        if (it != answers.end())
            return it->second;
        return kind == MB_OK ? IDOK : IDCANCEL;
    }

    bool BrowseForFolder(HWND owner, const SStringW &title, UINT, SStringW &folder) override
    {
        // The dialog starts in the home directory. Cancelling returns an empty string, which
        // reports false; the flags argument is not used.
        QString dir = QFileDialog::getExistingDirectory(owner_widget(owner), ToQ(title), QDir::homePath());
        if (dir.isEmpty())
            return false;
        folder = FromQ(QDir::toNativeSeparators(dir));
        return true;
    }

    int ShellExecute(HWND, const SStringW &, const SStringW &file, const SStringW &params, const SStringW &dir,
                     int) override
    {
        // The verb and show arguments are not used; an empty file fails with SE_ERR_FNF.
        if (file.empty())
            return SE_ERR_FNF;
        QString f = ToQ(file);
        QUrl url(f);
        // Anything with a scheme separator or a mailto: prefix goes to the desktop's URL handler
        // without touching the file system.
        if (f.contains(QStringLiteral("://")) || f.startsWith(QStringLiteral("mailto:")))
            return QDesktopServices::openUrl(url) ? 33 : SE_ERR_NOASSOC;
        QString path = local_path(file);
        QString workdir = dir.empty() ? QDir::currentPath() : local_path(dir);
        // A relative path resolves against dir, or against the process's current directory when
        // dir is empty; an absolute path stands as it is.
        QFileInfo info(QDir(workdir), path);
        if (!info.exists())
            return SE_ERR_FNF;
        // Directories and non-executable files open with their desktop handler. Only executables
        // are started, detached, with params split by SplitCommandLine.
        if (info.isDir() || !info.isExecutable())
            return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? 33 : SE_ERR_NOASSOC;
        QStringList args;
        for (const SStringW &a : SplitCommandLine(params))
            args << ToQ(a);
        // An argument vector: nothing in the parameters reaches a shell.
        return QProcess::startDetached(info.absoluteFilePath(), args, workdir) ? 33 : SE_ERR_FNF;
    }

    int FileIconIndex(const SStringW &name, DWORD attributes) override
    {
        static QFileIconProvider provider;
        QString n = ToQ(name);
        // Every directory shares the one "folder" index, whatever its name.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return icon_table().Index(QStringLiteral("folder"),
                                      [] { return provider.icon(QAbstractFileIconProvider::Folder); });
        // "C:" or "C:\": a volume.
        if ((n.size() == 2 || n.size() == 3) && n[0].isLetter() && n[1] == QLatin1Char(':') &&
            (n.size() == 2 || n[2] == QLatin1Char('\\')))
            return icon_table().Index(QStringLiteral("drive"),
                                      [] { return provider.icon(QAbstractFileIconProvider::Drive); });
        // Types are matched by extension only, so the file need not exist. All names of one MIME
        // type share an index; for example, every ".txt" name gets the same one.
        QMimeDatabase mimes;
        QMimeType mime = mimes.mimeTypeForFile(n, QMimeDatabase::MatchExtension);
        return icon_table().Index(QStringLiteral("mime:") + mime.name(), [mime] {
            // The lookup tries the theme icon for the type, then its generic icon, then the
            // provider's plain file icon.
            QIcon i = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
            return i.isNull() ? provider.icon(QAbstractFileIconProvider::File) : i;
        });
    }

    QImage IconImage(int index, int size) override
    {
        IconTable &t = icon_table();
        // An index outside the table, or a size that is not positive, gives a null image.
        if (index < 0 || index >= static_cast<int>(t.icons.size()) || size <= 0)
            return QImage();
        QImage img = t.icons[static_cast<size_t>(index)].pixmap(size, size).toImage();
        // When the icon yields no pixmap, a transparent square of the requested size stands in.
        if (img.isNull()) {
            img = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
        }
        return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    int IconCount() override { return static_cast<int>(icon_table().icons.size()); }

    void FlashWindow(HWND hwnd) override
    {
        if (QWidget *w = owner_widget(hwnd))
            QApplication::alert(w);
    }

    bool SetForegroundWindow(HWND hwnd) override
    {
        QWidget *w = owner_widget(hwnd);
        if (!w)
            return false;
        // Raising is skipped on the offscreen platform; activation still runs.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            w->raise();
        w->activateWindow();
        // The window is remembered, so GetActiveWindow can still answer when Qt reports no active
        // window.
        WindowRegistry::SetLastActive(hwnd);
        return true;
    }

    HWND GetActiveWindow() override
    {
        // Qt's active window comes first. Otherwise the last window activated here is returned,
        // but only while it is still visible.
        if (HWND h = SNativeWnd::HwndFromWidget(QApplication::activeWindow()))
            return h;
        HWND last = WindowRegistry::LastActive();
        SNativeWnd *w = SNativeWnd::FromHwnd(last);
        return w && w->IsWindowVisible() ? last : nullptr;
    }
};

IShellServices *&current()
{
    // Null means nothing is installed, and GetShellServices then falls back to the default shell.
    static IShellServices *s = nullptr;
    return s;
}

} // namespace

IShellServices *QtShellServices()
{
    // One default instance per process; ScriptedShell also uses it for what it does not script.
    static DefaultShell shell;
    return &shell;
}

IShellServices *SetShellServices(IShellServices *services)
{
    // Returns the services that were in effect, which is the default shell when none was set, so
    // passing the result back restores the previous state.
    IShellServices *old = GetShellServices();
    current() = services;
    return old;
}

IShellServices *GetShellServices()
{
    return current() ? current() : QtShellServices();
}

std::vector<SStringW> SplitCommandLine(const SStringW &params)
{
    // Splits on unquoted spaces and tabs. `a "b c" \"d` gives the three arguments a, b c and "d.
    std::vector<SStringW> out;
    SStringW cur;
    bool inQuotes = false, any = false;
    for (size_t i = 0; i < params.size(); i++) {
        wchar_t c = params[i];
        // A backslash before a quote yields a literal quote and never toggles quoting; any other
        // backslash is kept as is.
        if (c == L'\\' && i + 1 < params.size() && params[i + 1] == L'"') {
            cur += L'"';
            any = true;
            i++;
        } else if (c == L'"') {
            // A quote marks the argument as present, so "" on its own gives an empty argument.
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == L' ' || c == L'\t') && !inQuotes) {
            if (any)
                out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any)
        out.push_back(cur);
    return out;
}

// ---- the scripted responder ----

ScriptedShell::Call &ScriptedShell::Record(const wchar_t *what, HWND owner)
{
    Call c;
    // Each call is appended, and the returned entry is then filled in by the caller.
    c.what = what;
    c.owner = owner;
    calls.push_back(c);
    return calls.back();
}

int ScriptedShell::MessageBox(HWND owner, const SStringW &text, const SStringW &caption, UINT type)
{
    Call &c = Record(L"MessageBox", owner);
    c.text = text;
    c.caption = caption;
    c.type = type;
    // Answers are consumed in order; once the queue is empty, every box answers IDOK.
    if (messageBoxAnswers.empty())
        return IDOK;
    int a = messageBoxAnswers.front();
    messageBoxAnswers.pop_front();
    return a;
}

bool ScriptedShell::BrowseForFolder(HWND owner, const SStringW &title, UINT flags, SStringW &folder)
{
    Call &c = Record(L"BrowseForFolder", owner);
    c.caption = title;
    c.type = flags;
    if (folderAnswers.empty())
        return false;
    SStringW a = folderAnswers.front();
    folderAnswers.pop_front();
    // An empty queued answer, like an empty queue, plays a cancelled dialog.
    if (a.empty())
        return false;
    folder = a;
    return true;
}

int ScriptedShell::ShellExecute(HWND owner, const SStringW &verb, const SStringW &file, const SStringW &params,
                                const SStringW &dir, int show)
{
    Call &c = Record(L"ShellExecute", owner);
    // The Call fields are reused here: text holds the file and caption holds the parameters.
    c.verb = verb;
    c.text = file;
    c.caption = params;
    c.dir = dir;
    c.show = show;
    return shellExecuteResult;
}

int ScriptedShell::FileIconIndex(const SStringW &name, DWORD attributes)
{
    // Icon queries go straight to the default shell rather than through GetShellServices, which
    // would lead back here while this responder is installed.
    return QtShellServices()->FileIconIndex(name, attributes);
}

QImage ScriptedShell::IconImage(int index, int size)
{
    return QtShellServices()->IconImage(index, size);
}

int ScriptedShell::IconCount()
{
    return QtShellServices()->IconCount();
}

void ScriptedShell::FlashWindow(HWND hwnd)
{
    Record(L"FlashWindow", hwnd);
}

bool ScriptedShell::SetForegroundWindow(HWND hwnd)
{
    Record(L"SetForegroundWindow", hwnd);
    // The call is recorded, and the window is still really activated.
    return QtShellServices()->SetForegroundWindow(hwnd);
}

HWND ScriptedShell::GetActiveWindow()
{
    return QtShellServices()->GetActiveWindow();
}

size_t ScriptedShell::Count(const SStringW &what) const
{
    size_t n = 0;
    // Counts the recorded calls with that name.
    for (const Call &c : calls)
        n += c.what == what;
    return n;
}

} // namespace SOUI

// ---- the Windows calls ----

using namespace SOUI;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    return GetShellServices()->MessageBox(owner, SStringW(text), SStringW(caption), type);
}

BOOL FlashWindow(HWND hwnd, BOOL)
{
    // A handle that is not a window fails before the services are asked; the second argument is
    // not used.
    if (!IsWindow(hwnd))
        return FALSE;
    GetShellServices()->FlashWindow(hwnd);
    return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    return GetShellServices()->SetForegroundWindow(hwnd) ? TRUE : FALSE;
}

HWND GetActiveWindow()
{
    return GetShellServices()->GetActiveWindow();
}

HWND GetForegroundWindow()
{
    // The foreground window is answered the same way as the active window.
    return GetShellServices()->GetActiveWindow();
}

// A chosen folder: its path, NUL-terminated, in one block that CoTaskMemFree frees.
struct ITEMIDLIST {
    // Declared with one unit; the allocation in SHBrowseForFolderW gives the real length.
    wchar_t path[1];
};

LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW *bi)
{
    if (!bi)
        return nullptr;
    SStringW folder;
    if (!GetShellServices()->BrowseForFolder(bi->hwndOwner, SStringW(bi->lpszTitle), bi->ulFlags, folder))
        return nullptr;
    // The terminator is included: "/home/u" has 7 units and takes 8 × sizeof(wchar_t) bytes.
    size_t bytes = (folder.size() + 1) * sizeof(wchar_t);
    auto *p = static_cast<ITEMIDLIST *>(std::malloc(bytes));
    if (!p)
        return nullptr;
    std::memcpy(p->path, folder.c_str(), bytes);
    if (bi->pszDisplayName) {
        // The display name is the last component, in a buffer of 260 units.
        size_t slash = folder.find_last_of(L"\\/");
        // The name is taken after the last slash of either kind, so a path ending in a separator
        // gives an empty name.
        SStringW last = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
        // 259 units plus the forced terminator fill the 260-unit buffer.
        std::wcsncpy(bi->pszDisplayName, last.c_str(), 259);
        bi->pszDisplayName[259] = 0;
    }
    return p;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path)
{
    // This plain call takes the caller's buffer to be 260 units.
    return SHGetPathFromIDListEx(pidl, path, 260, 0);
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, LPWSTR path, DWORD units, DWORD)
{
    if (!pidl || !path || units == 0)
        return FALSE;
    size_t n = std::wcslen(pidl->path);
    // The terminator needs a unit too. A 260-unit path does not fit a 260-unit buffer, so it
    // yields an empty string and FALSE.
    if (n >= units) {
        path[0] = 0;
        return FALSE; // does not fit the caller's buffer
    }
    std::wmemcpy(path, pidl->path, n + 1);
    return TRUE;
}

void CoTaskMemFree(void *p)
{
    // Pairs with the malloc in SHBrowseForFolderW.
    std::free(p);
}

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, int show)
{
    int r = GetShellServices()->ShellExecute(owner, SStringW(verb), SStringW(file), SStringW(params), SStringW(dir),
                                            show);
    // The int result travels inside the HINSTANCE, the way the Windows call returns it.
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(r));
}

namespace {
struct SystemImageList : IImageList {
    explicit SystemImageList(int size) : m_size(size) {}
    // Both lists are function-local statics in SHGetImageList, so reference counting does nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; } // process-wide, never freed
    HRESULT GetIcon(int index, UINT, HICON *icon) override
    {
        if (!icon)
            return E_INVALIDARG;
        // Both lists read the one icon table and differ only in the pixel size they ask for. If no
        // icon comes back, the result is E_INVALIDARG.
        QImage img = GetShellServices()->IconImage(index, m_size);
        *icon = CreateIconFromImage(img);
        return *icon ? S_OK : E_INVALIDARG;
    }
    HRESULT GetIconSize(int *cx, int *cy) override
    {
        if (cx)
            *cx = m_size;
        if (cy)
            *cy = m_size;
        return S_OK;
    }
    HRESULT GetImageCount(int *count) override
    {
        if (!count)
            return E_INVALIDARG;
        *count = GetShellServices()->IconCount();
        return S_OK;
    }
    int m_size;
};
} // namespace

uintptr_t SHGetFileInfoW(LPCWSTR path, DWORD attributes, SHFILEINFOW *info, UINT size, UINT flags)
{
    // A null path, or an info struct smaller than SHFILEINFOW, fails with 0.
    if (!path || (info && size < sizeof(SHFILEINFOW)))
        return 0;
    if (!(flags & SHGFI_USEFILEATTRIBUTES)) {
        // Without the flag the name must exist; its own attributes count.
        QFileInfo fi(local_path(SStringW(path)));
        if (!fi.exists())
            return 0;
        // The caller's attributes are replaced by the file's own: directory or normal.
        attributes = fi.isDir() ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    }
    int index = GetShellServices()->FileIconIndex(SStringW(path), attributes);
    if (info) {
        // Only the icon index and attributes are filled in. Both names are emptied and no icon
        // handle is made.
        info->iIcon = index;
        info->hIcon = nullptr;
        info->dwAttributes = attributes;
        info->szDisplayName[0] = 0;
        info->szTypeName[0] = 0;
    }
    if (flags & SHGFI_SYSICONINDEX) {
        IImageList *list = nullptr;
        // With SHGFI_SYSICONINDEX the result is the image list pointer, small or large according
        // to SHGFI_SMALLICON; otherwise it is 1 for success.
        SHGetImageList((flags & SHGFI_SMALLICON) ? SHIL_SMALL : SHIL_LARGE, &list);
        return reinterpret_cast<uintptr_t>(list);
    }
    return 1;
}

HRESULT SHGetImageList(int which, IImageList **list)
{
    // The 16- and 32-pixel lists live for the whole process. Any other value of which gives
    // E_INVALIDARG, with *list cleared.
    static SystemImageList small(16), large(32);
    if (!list)
        return E_INVALIDARG;
    if (which == SHIL_SMALL)
        *list = &small;
    else if (which == SHIL_LARGE)
        *list = &large;
    else {
        *list = nullptr;
        return E_INVALIDARG;
    }
    return S_OK;
}

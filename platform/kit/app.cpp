/*
 * Sets up the window kit's application object over Qt. It ensures a QApplication exists, registers
 * the window and skin classes that layouts name, and builds the system skins. A UI definition's
 * font, strings, colours, skins, styles and default attributes are loaded from resource providers
 * into its own tables. Skins, strings and styles are then looked up through the singleton kept in
 * g_app. Run drives a QEventLoop for a host window until PostQuit exits it with a code.
 */
#include "platform/kit/app.h"

#include "platform/kit/controls.h"
#include "platform/kit/header.h"
#include "platform/kit/hostwnd.h"
#include "platform/kit/panel.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/richedit.h"
#include "platform/kit/swnd.h"
#include "platform/kit/tree.h"
#include "platform/kit/values.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdarg>
#include <cstdio>

namespace SOUI {

// Points at the most recently constructed SApplication, and is cleared only when that one is
// destroyed.
static SApplication *g_app = nullptr;

static KitLogSink &log_sink()
{
    static KitLogSink sink;
    return sink;
}

// The previous sink is returned so a caller can put it back. An empty sink sends lines to stderr.
KitLogSink SetKitLogSink(KitLogSink sink)
{
    KitLogSink old = log_sink();
    log_sink() = std::move(sink);
    return old;
}

void SLogW(const wchar_t *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    SStringW line(SStringW::FormatV(fmt, ap));
    va_end(ap);
    if (log_sink())
        log_sink()(line);
    else
        std::fprintf(stderr, "kit: %s\n", S_CW2A(line).c_str());
}

static QApplication *ensure_qt()
{
    // An application the host program already made is reused as is, with no font substitutions or
    // translator added.
    if (auto *a = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return a;
    // argc and argv are static because QApplication keeps referring to them for its whole life.
    static int argc = 1;
    static char name[] = "marvik-recovery";
    static char *argv[] = {name, nullptr};
    // Lives to the end of the process: Qt does not support a second application.
    static QApplication *app = new QApplication(argc, argv);
    // Faces the layouts name that Linux lacks, drawn with the CJK face installed.
    for (const char *face : {"微软雅黑", "Microsoft YaHei", "宋体", "SimSun"})
        QFont::insertSubstitutions(QString::fromUtf8(face), {QStringLiteral("Noto Sans CJK SC"),
                                                            QStringLiteral("WenQuanYi Zen Hei")});
    // The system's own dialogs (the folder chooser, standard buttons) speak the
    // program's language, as they do on the system it is made for; without Qt's
    // translations installed they stay in English.
    static QTranslator systemTexts;
    // Qt's "qt" translation for Chinese (China) is searched for in its translations folder and
    // installed only if it loads.
    if (systemTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&systemTexts);
    return app;
}

SApplication::SApplication(void *, HINSTANCE, LPCWSTR hostClassName)
    : m_hostClassName(hostClassName ? hostClassName : L"SOUIHOST")
{
    // ensure_qt must run before QApplication::font is read, and before any class registration that
    // may touch Qt.
    ensure_qt();
    g_app = this;
    // The default font starts as Qt's and may later be changed in face and pixel size by
    // LoadUIDef.
    m_defFont = QApplication::font();
    RegisterKitClasses();
    CreateSystemSkins();
}

SApplication::~SApplication()
{
    if (g_app == this)
        g_app = nullptr;
}

SApplication *SApplication::getSingletonPtr()
{
    return g_app;
}

void SApplication::RegisterKitClasses()
{
    RegisterWindowClass<SWindow>();
    RegisterWindowClass<SStatic>();
    RegisterWindowClass<SButton>();
    RegisterWindowClass<SImageButton>();
    RegisterWindowClass<SCheckBox>();
    RegisterWindowClass<SRadioBox>();
    RegisterWindowClass<SLink>();
    RegisterWindowClass<SImageWnd>();
    RegisterWindowClass<SIconWnd>();
    RegisterWindowClass<SCaption>();
    RegisterWindowClass<SProgress>();
    RegisterWindowClass<STabPage>();
    RegisterWindowClass<STabCtrl>();
    RegisterWindowClass<SEdit>();
    RegisterWindowClass<SPanel>();
    RegisterWindowClass<SHeaderCtrl>();
    RegisterWindowClass<STreeCtrl>();
    RegisterWindowClass<SRichEdit>();
    RegisterSkinClass<SSkinImgList>();
    RegisterSkinClass<SSkinImgFrame>();
    RegisterSkinClass<SSkinScrollbar>();
}

// System skins live in their own pool, which GetSkin searches only after the application's skins.
void SApplication::CreateSystemSkins()
{
    auto *check = new SSkinSysCheckbox;
    check->SetName(L"_skin.sys.checkbox");
    m_sysSkins.AddSkin(check);
    auto *btn = new SSkinSysButton;
    btn->SetName(L"_skin.sys.btn.normal");
    m_sysSkins.AddSkin(btn);
}

void SApplication::InitXmlNamedID(const SNamedID::NAMEDVALUE *values, int count, BOOL sorted)
{
    m_namedId.Init(values, count, sorted);
}

int SApplication::GetIDByName(const SStringW &name) const
{
    return m_namedId.IdByName(name);
}

// The provider stays added even when the UI definition then fails to load. A null or empty uidef
// just adds it.
bool SApplication::AddResProvider(IResProvider *provider, LPCWSTR uidef)
{
    if (!provider)
        return false;
    m_resMgr.AddProvider(provider);
    if (!uidef || !*uidef)
        return true;
    return LoadUIDef(uidef);
}

bool SApplication::LoadXmlDocment(pugi::xml_document &doc, const SStringW &resId)
{
    QByteArray bytes;
    SStringW type, name;
    SplitResId(resId, L"LAYOUT", type, name);
    if (!m_resMgr.GetRawBuffer(type, name, bytes))
        return false;
    return static_cast<bool>(doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// A values table either names its file ("src") or holds the values itself.
static pugi::xml_node values_node(SApplication *app, pugi::xml_node node, pugi::xml_document &holder)
{
    pugi::xml_attribute src = node.attribute("src");
    if (!src)
        return node;
    // The returned node lives inside holder, so holder must outlive its use. A failed load gives a
    // null node, which callers skip.
    if (!app->LoadXmlDocment(holder, S_CA2W(src.value(), CP_UTF8)))
        return pugi::xml_node();
    return holder.document_element();
}

void SApplication::LoadValues(pugi::xml_node node, bool strings)
{
    for (pugi::xml_node v = node.first_child(); v; v = v.next_sibling()) {
        if (v.type() != pugi::node_element)
            continue;
        SStringW name = S_CA2W(v.name(), CP_UTF8);
        // The value attribute wins over the element text: <title value="a">b</title> stores "a". A
        // repeated name overwrites the earlier value.
        SStringW value = v.attribute("value") ? S_CA2W(v.attribute("value").value(), CP_UTF8)
                                              : S_CA2W(v.text().get(), CP_UTF8);
        if (strings) {
            m_strings[name] = value;
        } else {
            COLORREF c;
            // An unreadable colour is logged and skipped, and any earlier value under that name is
            // kept.
            if (ParseColor(value, c))
                m_colors[name] = c;
            else
                SLogW(L"colour [%s] has the unreadable value [%s]", name.c_str(), value.c_str());
        }
    }
}

void SApplication::LoadSkins(pugi::xml_node node)
{
    for (pugi::xml_node s = node.first_child(); s; s = s.next_sibling()) {
        if (s.type() != pugi::node_element)
            continue;
        SStringW tag = S_CA2W(s.name(), CP_UTF8);
        ISkinObj *skin = CreateSkinByName(tag);
        if (!skin) {
            SLogW(L"no skin class [%s] is registered", tag.c_str());
            continue;
        }
        skin->InitFromXml(s);
        if (!m_appSkins.AddSkin(skin))
            SLogW(L"skin [%s] is unnamed or named twice", S_CA2W(s.attribute("name").value(), CP_UTF8).c_str());
    }
}

bool SApplication::LoadUIDef(const SStringW &resId)
{
    pugi::xml_document doc;
    SStringW type, name;
    SplitResId(resId, L"UIDEF", type, name);
    QByteArray bytes;
    if (!m_resMgr.GetRawBuffer(type, name, bytes) ||
        !doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()))) {
        SLogW(L"UI definition [%s] was not found or is not well-formed", resId.c_str());
        return false;
    }
    pugi::xml_node top = doc.document_element();
    if (pugi::xml_node font = top.child("font")) {
        QFont f = m_defFont;
        if (font.attribute("face"))
            f.setFamily(QString::fromUtf8(font.attribute("face").value()));
        // A missing, zero or negative size keeps the current pixel size.
        int size = font.attribute("size").as_int(0);
        if (size > 0)
            f.setPixelSize(size);
        m_defFont = f;
    }
    // Strings and colours first: skins and styles may name them.
    for (const char *table : {"string", "color"}) {
        pugi::xml_document holder;
        if (pugi::xml_node n = top.child(table))
            if (pugi::xml_node v = values_node(this, n, holder))
                LoadValues(v, table[0] == 's');
    }
    {
        pugi::xml_document holder;
        if (pugi::xml_node n = top.child("skin"))
            if (pugi::xml_node v = values_node(this, n, holder))
                LoadSkins(v);
    }
    // Styles and default attributes are appended, so a second UI definition adds to them. GetStyle
    // returns the first match, so earlier entries win.
    if (pugi::xml_node style = top.child("style"))
        for (pugi::xml_node c = style.first_child(); c; c = c.next_sibling())
            m_styles.append_copy(c);
    if (pugi::xml_node objattr = top.child("objattr"))
        for (pugi::xml_node c = objattr.first_child(); c; c = c.next_sibling())
            m_objattr.append_copy(c);
    return true;
}

SWindow *SApplication::CreateWindowByName(const SStringW &tag) const
{
    // An object of the wrong kind is deleted, so the caller gets null and nothing is left behind.
    SObject *o = CreateObject(ObjectInfo(tag.c_str(), Window));
    auto *w = dynamic_cast<SWindow *>(o);
    if (!w)
        delete o;
    return w;
}

ISkinObj *SApplication::CreateSkinByName(const SStringW &tag) const
{
    SObject *o = CreateObject(ObjectInfo(tag.c_str(), Skin));
    auto *s = dynamic_cast<ISkinObj *>(o);
    if (!s)
        delete o;
    return s;
}

SStringW SApplication::GetString(const SStringW &name) const
{
    auto it = m_strings.find(name);
    return it == m_strings.end() ? SStringW() : it->second;
}

bool SApplication::GetColor(const SStringW &name, COLORREF &color) const
{
    auto it = m_colors.find(name);
    if (it == m_colors.end())
        return false;
    color = it->second;
    return true;
}

SStringW SApplication::TranslateValue(const SStringW &value) const
{
    // "@string/title" becomes the stored string, and "@color/red" holding r 255, g 0, b 0, a 255
    // becomes "rgba(255,0,0,255)". Unknown names, other @ forms and plain text come back
    // unchanged.
    if (value.size() < 2 || value[0] != L'@')
        return value;
    if (value.compare(0, 8, L"@string/") == 0) {
        auto it = m_strings.find(value.substr(8));
        return it == m_strings.end() ? value : it->second;
    }
    if (value.compare(0, 7, L"@color/") == 0) {
        auto it = m_colors.find(value.substr(7));
        if (it == m_colors.end())
            return value;
        SStringW out;
        out.Format(L"rgba(%d,%d,%d,%d)", GetRValue(it->second), GetGValue(it->second), GetBValue(it->second),
                   GetAValue(it->second));
        return out;
    }
    return value;
}

pugi::xml_node SApplication::GetStyle(const SStringW &name) const
{
    SStringA n = S_CW2A(name, CP_UTF8);
    // Finds the first <class name="..."> child of the collected styles whose name matches.
    return m_styles.find_child_by_attribute("class", "name", n.c_str());
}

pugi::xml_node SApplication::GetObjDefAttr(const SStringW &tag) const
{
    SStringA n = S_CW2A(tag, CP_UTF8);
    return m_objattr.child(n.c_str());
}

int SApplication::Run(HWND mainWnd)
{
    // Only a host window can run the loop. For anything else, the current exit code returns at
    // once.
    auto *host = dynamic_cast<SHostWnd *>(SNativeWnd::FromHwnd(mainWnd));
    if (!host)
        return m_exitCode;
    QEventLoop loop;
    m_loop = &loop;
    host->m_pLoop = &loop;
    loop.exec();
    // The host may be destroyed while the loop runs, so its loop pointer is cleared only if it is
    // still live.
    if (SHostWnd::IsLive(host))
        host->m_pLoop = nullptr;
    m_loop = nullptr;
    return m_exitCode;
}

void SApplication::PostQuit(int code)
{
    // The code is stored even with no loop running, so a later Run, or the one now ending, returns
    // it.
    m_exitCode = code;
    if (m_loop)
        static_cast<QEventLoop *>(m_loop)->exit(code);
}

ISkinObj *GetSkin(const SStringW &name, int)
{
    SApplication *app = SApplication::getSingletonPtr();
    if (!app)
        return nullptr;
    // Application skins are searched before system skins, so an application skin named
    // "_skin.sys.btn.normal" hides the system one.
    if (ISkinObj *s = app->GetSkinPool().GetSkin(name))
        return s;
    return app->GetSystemSkinPool().GetSkin(name);
}

} // namespace SOUI

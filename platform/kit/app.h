#pragma once
// The application object: it creates the Qt application when none exists, holds
// the factory registry, the named ids, the resource providers and what the UI
// definition loads (default font, strings, colours, skins, styles, object
// defaults), and runs the message loop of the main window.
#include "platform/kit/res.h"
#include "platform/kit/skin.h"
#include "platform/kit/sobject.h"

#include <QFont>
#include <functional>
#include <pugixml.hpp>

namespace SOUI {

class SWindow;

class SApplication : public SObjectFactoryMgr {
public:
    // The render factory of the original kit has no counterpart here (Qt draws);
    // the argument is kept so start-up reads as written and is not used.
    explicit SApplication(void *renderFactory = nullptr, HINSTANCE instance = nullptr,
                          LPCWSTR hostClassName = L"SOUIHOST");
    ~SApplication() override;
    static SApplication *getSingletonPtr();

    const SStringW &GetHostClassName() const { return m_hostClassName; }

    // Named ids: a layout's names resolve through this table.
    void InitXmlNamedID(const SNamedID::NAMEDVALUE *values, int count, BOOL sorted);
    int GetIDByName(const SStringW &name) const;
    const SNamedID &GetNamedID() const { return m_namedId; }

    // Adds a provider (taking ownership); with a UI definition id ("uidef:xml_init")
    // that definition is loaded from the providers. False when it could not be.
    bool AddResProvider(IResProvider *provider, LPCWSTR uidef = L"uidef:xml_init");
    SResProviderMgr &GetResProviderMgr() { return m_resMgr; }
    bool LoadUIDef(const SStringW &resId);
    // Parses "TYPE:NAME" (a bare name is a LAYOUT) into doc.
    bool LoadXmlDocment(pugi::xml_document &doc, const SStringW &resId);

    SWindow *CreateWindowByName(const SStringW &tag) const;
    ISkinObj *CreateSkinByName(const SStringW &tag) const;

    // What the UI definition gave.
    const QFont &GetDefFont() const { return m_defFont; }
    SStringW GetString(const SStringW &name) const;
    bool GetColor(const SStringW &name, COLORREF &color) const;
    // "@string/name" and "@color/name" become their values; other texts stay.
    SStringW TranslateValue(const SStringW &value) const;
    pugi::xml_node GetStyle(const SStringW &name) const;
    pugi::xml_node GetObjDefAttr(const SStringW &tag) const;
    SSkinPool &GetSkinPool() { return m_appSkins; }
    SSkinPool &GetSystemSkinPool() { return m_sysSkins; }

    // Runs the message loop until the window is destroyed; answers the exit code
    // (0, or what PostQuit gave).
    int Run(HWND mainWnd);
    void PostQuit(int code);

private:
    void RegisterKitClasses();
    void CreateSystemSkins();
    void LoadValues(pugi::xml_node node, bool strings);
    void LoadSkins(pugi::xml_node node);

    SStringW m_hostClassName;
    SNamedID m_namedId;
    SResProviderMgr m_resMgr;
    QFont m_defFont;
    std::map<SStringW, SStringW> m_strings;
    std::map<SStringW, COLORREF> m_colors;
    pugi::xml_document m_styles;  // <style> of the UI definition
    pugi::xml_document m_objattr; // <objattr> of the UI definition
    SSkinPool m_appSkins;
    SSkinPool m_sysSkins;
    int m_exitCode = 0;
    void *m_loop = nullptr;
};

// The kit's log: misses of lookups and layout errors. The default sink writes to
// the standard error stream; tests may catch the lines.
typedef std::function<void(const SStringW &)> KitLogSink;
KitLogSink SetKitLogSink(KitLogSink sink);
void SLogW(const wchar_t *fmt, ...);

} // namespace SOUI

#pragma once
// Skins: pictures that elements draw by state. "imglist" is a strip of equal state
// images (horizontal, or vertical when so marked), "imgframe" the same with
// nine-patch margins, "scrollbar" a frame for scroll bars. The kit's own skins
// ("_skin.sys.checkbox", "_skin.sys.btn.normal") are drawn without pictures.
#include "platform/kit/render.h"
#include "platform/kit/sobject.h"

#include <QImage>
#include <map>

namespace SOUI {

// Element states, combined as flags.
enum {
    WndState_Normal = 0,
    WndState_Hover = 1,
    WndState_PushDown = 2,
    WndState_Check = 4,
    WndState_Invisible = 8,
    WndState_Disable = 16,
};

class SSkinObjBase : public SObject {
    SOUI_CLASS_NAME_EX(SSkinObjBase, SObject, L"skinObjBase", Skin)
public:
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;

    // A state index picked from element state flags: disabled 3, pushed 2, hover 1,
    // else 0 (a state the skin lacks falls back to 0).
    virtual void DrawByState(IRenderTarget *rt, LPCRECT rc, DWORD state, BYTE alpha = 0xFF) const;
    virtual void DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha = 0xFF) const;
    virtual SIZE GetSkinSize() const;
    virtual int GetStates() const { return 1; }
    virtual int GetScale() const { return m_nScale; }
    BYTE GetAlpha() const { return m_byAlpha; }
    bool IsColorizeEnabled() const { return m_bEnableColorize; }

protected:
    virtual void _DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const = 0;

    BYTE m_byAlpha = 0xFF;
    bool m_bEnableColorize = true;
    int m_nScale = 100;
};
typedef SSkinObjBase ISkinObj;

class SSkinImgList : public SSkinObjBase {
    SOUI_CLASS_NAME(SSkinImgList, SSkinObjBase, L"imglist")
public:
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    SIZE GetSkinSize() const override;
    int GetStates() const override { return m_nStates; }
    void SetImage(const QImage &image) { m_image = image; }
    const QImage &GetImage() const { return m_image; }

protected:
    void _DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const override;
    CRect StateRect(int index) const;

    QImage m_image;
    int m_nStates = 1;
    bool m_bVertical = false;
    bool m_bTile = false;
};

class SSkinImgFrame : public SSkinImgList {
    SOUI_CLASS_NAME(SSkinImgFrame, SSkinImgList, L"imgframe")
public:
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    const CRect &GetMargin() const { return m_rcMargin; }

protected:
    void _DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const override;

    CRect m_rcMargin;
};

// Scroll bars are drawn by the panel itself; the skin keeps its settings so layouts
// that name one load.
class SSkinScrollbar : public SSkinImgFrame {
    SOUI_CLASS_NAME(SSkinScrollbar, SSkinImgFrame, L"scrollbar")
public:
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    bool HasGripper() const { return m_bHasGripper; }

protected:
    bool m_bHasGripper = true;
};

// The kit's check box: states 0-3 unticked (normal, hover, pushed, disabled), 4-7 ticked.
class SSkinSysCheckbox : public SSkinObjBase {
    SOUI_CLASS_NAME(SSkinSysCheckbox, SSkinObjBase, L"syscheckbox")
public:
    SIZE GetSkinSize() const override { return SIZE{16, 16}; }
    int GetStates() const override { return 8; }

protected:
    void _DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const override;
};

// The kit's plain button background: normal, hover, pushed, disabled.
class SSkinSysButton : public SSkinObjBase {
    SOUI_CLASS_NAME(SSkinSysButton, SSkinObjBase, L"sysbutton")
public:
    SIZE GetSkinSize() const override { return SIZE{20, 20}; }
    int GetStates() const override { return 4; }

protected:
    void _DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const override;
};

// Named skins. The application's pool comes from the UI definition's skin table; the
// kit's own pool holds the system skins. Lookups try the application's first.
class SSkinPool {
public:
    ~SSkinPool();
    bool AddSkin(ISkinObj *skin); // takes ownership; a second skin of a name is refused
    ISkinObj *GetSkin(const SStringW &name) const;
    size_t Count() const { return m_skins.size(); }

private:
    std::map<SStringW, ISkinObj *> m_skins;
};

// The skin of that name (at a scale: only 100 exists here), or null.
ISkinObj *GetSkin(const SStringW &name, int scale = 100);
#define GETSKIN(name, scale) SOUI::GetSkin(name, scale)

} // namespace SOUI

#pragma once
// SSkinSystemIconList ("sysiconlist"): draws the icons of the system image list by
// index, the index the shell gives for a volume, folder or file name. The attribute
// "flag" picks the list (1: the small icons).
#include "platform/kit/skin.h"

namespace SOUI {

class SSkinSystemIconList : public SSkinObjBase {
    SOUI_CLASS_NAME(SSkinSystemIconList, SSkinObjBase, L"sysiconlist")
public:
    SSkinSystemIconList() = default;
    ~SSkinSystemIconList() override;
    SSkinSystemIconList(const SSkinSystemIconList &) = delete;
    SSkinSystemIconList &operator=(const SSkinSystemIconList &) = delete;

    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    SIZE GetSkinSize() const override { return SIZE{m_nIconWidth, m_nIconHeight}; }

protected:
    void _DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const override;

private:
    IImageList *m_pImageList = nullptr;
    int m_nIconWidth = 0;
    int m_nIconHeight = 0;
};

} // namespace SOUI

/*
 * A skin that draws icons from one of the shell's system image lists, chosen by the "flag"
 * attribute. The skin holds one reference to the list and releases it when the list is replaced or
 * the skin is destroyed. The icon size comes from the list itself.
 */
#include "app/controls/sys_icon_skin.h"

#include "platform/kit/values.h"

namespace SOUI {

SSkinSystemIconList::~SSkinSystemIconList()
{
    if (m_pImageList)
        m_pImageList->Release();
}

HRESULT SSkinSystemIconList::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"flag") {
        int which;
        IImageList *list = nullptr;
        // A list the system lacks is accepted and changes nothing.
        if (!ParseInt(value, which) || FAILED(SHGetImageList(which, &list)) || !list)
            return S_OK;
        int cx = 0, cy = 0;
        list->GetIconSize(&cx, &cy);
        // The old list is released only after the new one is obtained, so a failed switch keeps a
        // working list.
        if (m_pImageList)
            m_pImageList->Release();
        m_pImageList = list;
        m_nIconWidth = cx;
        m_nIconHeight = cy;
        return S_OK;
    }
    return SSkinObjBase::SetAttribute(name, value, loading);
}

void SSkinSystemIconList::_DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE) const
{
    if (!m_pImageList)
        return;
    HICON icon = nullptr;
    // GetIcon creates a new icon owned here, which is destroyed after drawing; the icon is
    // stretched to the rect's size.
    if (FAILED(m_pImageList->GetIcon(index, ILD_NORMAL, &icon)) || !icon)
        return;
    rt->DrawIconEx(rc->left, rc->top, icon, rc->right - rc->left, rc->bottom - rc->top, DI_NORMAL);
    DestroyIcon(icon);
}

} // namespace SOUI

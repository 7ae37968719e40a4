/*
 * Parses skin attributes and draws skins by state index. DrawByState turns element flags into an
 * index, DrawByIndex folds the skin's own alpha into the caller's, and each subclass's
 * _DrawByIndex paints the result. Image skins cut one state cell out of a strip and draw it either
 * stretched or as a nine-patch, while the kit's check box and button skins paint with QPainter and
 * use no picture. SSkinPool owns each skin it accepts by name and deletes them all when it is
 * destroyed.
 */
#include "platform/kit/skin.h"

#include "platform/kit/app.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/values.h"

#include <QPainter>
#include <QPainterPath>

namespace SOUI {

HRESULT SSkinObjBase::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"alpha") {
        // The parsed number is clamped before narrowing to BYTE, so "300" becomes 255 instead of
        // wrapping, and "-5" becomes 0.
        m_byAlpha = static_cast<BYTE>(std::clamp(ParseIntOr(value, 255), 0, 255));
        return S_OK;
    }
    if (name == L"enableColorize") {
        m_bEnableColorize = ParseBool(value);
        return S_OK;
    }
    if (name == L"scale") {
        m_nScale = ParseIntOr(value, 100);
        return S_OK;
    }
    return SObject::SetAttribute(name, value, loading);
}

void SSkinObjBase::DrawByState(IRenderTarget *rt, LPCRECT rc, DWORD state, BYTE alpha) const
{
    int index = 0;
    // Flags are checked in priority order: disabled beats pushed, and pushed beats hover, so
    // Disable|Hover picks index 3.
    if (state & WndState_Disable)
        index = 3;
    else if (state & WndState_PushDown)
        index = 2;
    else if (state & WndState_Hover)
        index = 1;
    // A skin with fewer states than the picked index draws its normal state; a two-state strip
    // asked for disabled (3) draws index 0.
    if (index >= GetStates())
        index = 0;
    DrawByIndex(rt, rc, index, alpha);
}

void SSkinObjBase::DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const
{
    // A null target or rectangle draws nothing.
    if (!rt || !rc)
        return;
    // The two alphas multiply in int before dividing: caller 128 with skin alpha 128 gives
    // 128*128/255 = 64.
    _DrawByIndex(rt, rc, index, static_cast<BYTE>(alpha * m_byAlpha / 255));
}

SIZE SSkinObjBase::GetSkinSize() const
{
    // The base skin has no size of its own; image and system skins override this.
    return SIZE{0, 0};
}

HRESULT SSkinImgList::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"src") {
        m_image = LoadImageResource(value);
        // A failed load leaves m_image null, so later draws do nothing and StateRect gives an
        // empty rectangle.
        return m_image.isNull() ? E_FAIL : S_OK;
    }
    if (name == L"states") {
        // At least one state is kept, so StateRect never divides by zero.
        m_nStates = std::max(1, ParseIntOr(value, 1));
        return S_OK;
    }
    if (name == L"vertical") {
        m_bVertical = ParseBool(value);
        return S_OK;
    }
    if (name == L"tile") {
        m_bTile = ParseBool(value);
        return S_OK;
    }
    return SSkinObjBase::SetAttribute(name, value, loading);
}

CRect SSkinImgList::StateRect(int index) const
{
    if (m_image.isNull())
        return CRect();
    // An out-of-range index draws the first cell.
    if (index < 0 || index >= m_nStates)
        index = 0;
    if (m_bVertical) {
        // Cell sizes use integer division: a 100-pixel strip of 3 states gives 33-pixel cells, and
        // index 2 spans 66..99, so leftover pixels are never drawn.
        int h = m_image.height() / m_nStates;
        return CRect(0, index * h, m_image.width(), (index + 1) * h);
    }
    int w = m_image.width() / m_nStates;
    return CRect(index * w, 0, (index + 1) * w, m_image.height());
}

SIZE SSkinImgList::GetSkinSize() const
{
    CRect r = StateRect(0);
    return SIZE{r.Width(), r.Height()};
}

void SSkinImgList::_DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const
{
    if (m_image.isNull())
        return;
    CRect src = StateRect(index);
    rt->DrawImage(m_image, rc, &src, alpha);
}

HRESULT SSkinImgFrame::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"margin")
        return ParseMargin(value, m_rcMargin) ? S_OK : E_FAIL;
    // margin-x sets left and right, and margin-y sets top and bottom; a value that does not parse
    // returns E_FAIL with the margins unchanged.
    int v;
    if (name == L"left" || name == L"top" || name == L"right" || name == L"bottom" || name == L"margin-x" ||
        name == L"margin-y") {
        if (!ParseInt(value, v))
            return E_FAIL;
        if (name == L"left" || name == L"margin-x")
            m_rcMargin.left = v;
        if (name == L"right" || name == L"margin-x")
            m_rcMargin.right = v;
        if (name == L"top" || name == L"margin-y")
            m_rcMargin.top = v;
        if (name == L"bottom" || name == L"margin-y")
            m_rcMargin.bottom = v;
        return S_OK;
    }
    return SSkinImgList::SetAttribute(name, value, loading);
}

void SSkinImgFrame::_DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const
{
    if (m_image.isNull())
        return;
    CRect src = StateRect(index);
    // Only the chosen state cell is nine-patched, with m_rcMargin measured inside that cell.
    rt->DrawImage9Patch(m_image, rc, &src, &m_rcMargin, alpha);
}

HRESULT SSkinScrollbar::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"hasGripper") {
        m_bHasGripper = ParseBool(value);
        return S_OK;
    }
    // Only hasGripper is stored here; every other attribute goes to the frame skin.
    return SSkinImgFrame::SetAttribute(name, value, loading);
}

void SSkinSysCheckbox::_DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const
{
    QPainter *p = rt->GetPainter();
    CRect r(*rc);
    int side = std::min(r.Width(), r.Height());
    // The centred square is offset by 0.5 and shrunk by 1 so the 1-pixel pen falls on pixel
    // centres inside rc.
    QRectF box(r.left + (r.Width() - side) / 2 + 0.5, r.top + (r.Height() - side) / 2 + 0.5, side - 1, side - 1);
    // The low two bits pick normal, hover, pushed or disabled, and indexes 4-7 add the tick, so 6
    // is pushed and ticked.
    int base = index & 3;
    bool ticked = index >= 4;
    p->save();
    p->setOpacity(p->opacity() * alpha / 255.0);
    p->setRenderHint(QPainter::Antialiasing);
    // Disabled gets a light grey frame, normal a mid grey, and hover or pushed blue.
    QColor frame = base == 3 ? QColor(0xb0, 0xb0, 0xb0) : base == 0 ? QColor(0x80, 0x80, 0x80) : QColor(0x1e, 0x78, 0xd5);
    QColor fill = base == 2 ? QColor(0xdd, 0xea, 0xf8) : base == 3 ? QColor(0xf0, 0xf0, 0xf0) : Qt::white;
    p->setPen(QPen(frame, 1));
    p->setBrush(fill);
    p->drawRoundedRect(box, 2, 2);
    if (ticked) {
        QPainterPath tick;
        // The tick's three points are fractions of the box, so it scales with whatever size rc
        // gives.
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
        p->setPen(QPen(base == 3 ? QColor(0xa0, 0xa0, 0xa0) : QColor(0x1e, 0x78, 0xd5), 2));
        p->setBrush(Qt::NoBrush);
        p->drawPath(tick);
    }
    p->restore();
}

void SSkinSysButton::_DrawByIndex(IRenderTarget *rt, LPCRECT rc, int index, BYTE alpha) const
{
    static const QColor fills[4] = {QColor(0xf4, 0xf4, 0xf4), QColor(0xe5, 0xf1, 0xfb), QColor(0xcc, 0xe4, 0xf7),
                                    QColor(0xf4, 0xf4, 0xf4)};
    QPainter *p = rt->GetPainter();
    p->save();
    p->setOpacity(p->opacity() * alpha / 255.0);
    p->setPen(QPen(index == 3 ? QColor(0xbf, 0xbf, 0xbf) : QColor(0xad, 0xad, 0xad)));
    // Normal (0) and disabled (3) share a fill and differ only by pen; the clamp keeps any other
    // index inside the array.
    p->setBrush(fills[std::clamp(index, 0, 3)]);
    CRect r(*rc);
    // Width and height are reduced by 1 so the outline stays inside rc.
    p->drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
    p->restore();
}

SSkinPool::~SSkinPool()
{
    // The pool owns every skin it accepted.
    for (auto &kv : m_skins)
        delete kv.second;
}

bool SSkinPool::AddSkin(ISkinObj *skin)
{
    // Null, unnamed and duplicate-named skins are deleted as well, so the caller must not touch
    // the pointer after a false return.
    if (!skin || skin->GetName().empty() || m_skins.count(skin->GetName())) {
        delete skin;
        return false;
    }
    m_skins[skin->GetName()] = skin;
    return true;
}

ISkinObj *SSkinPool::GetSkin(const SStringW &name) const
{
    auto it = m_skins.find(name);
    // The pointer stays owned by the pool; it is null when the name is unknown.
    return it == m_skins.end() ? nullptr : it->second;
}

} // namespace SOUI

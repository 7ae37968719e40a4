// The rich edit's character formats (CHARFORMAT2W) over Qt's, and its text ranges.
#include "platform/kit/richedit.h"

#include "platform/kit/qt_bridge.h"
#include "platform/kit/richedit_ole.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cstring>

namespace SOUI {

namespace {

// Describe and KeepCommon compare these effects bit by bit. KeepCommon clears differing CFE_ bits
// straight from dwMask, so each CFE_ flag here must have the same value as its CFM_ flag.
const DWORD kEffectBits = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_LINK;
// These are all the fields Describe fills, so a described format starts with every field marked
// valid, and KeepCommon can only take bits away.
const DWORD kReadMask = kEffectBits | CFM_FACE | CFM_COLOR | CFM_SIZE;

// A COLORREF keeps red in the low byte: QColor(255, 128, 0) becomes 0x000080FF.
COLORREF ToColorRef(const QColor &c)
{
    return static_cast<COLORREF>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// This is the inverse of ToColorRef; any byte above blue is dropped.
QColor FromColorRef(COLORREF c)
{
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

// One Qt format as a full CHARFORMAT2W; what it leaves unset comes from the edit.
void Describe(const QTextCharFormat &f, const QTextEdit *edit, CHARFORMAT2W *cf)
{
    // Each property comes from f only where f sets it, and otherwise from the edit's font. An
    // empty QTextCharFormat therefore describes the edit's default.
    QFont base = edit->font();
    cf->dwMask = kReadMask;
    cf->dwEffects = 0;
    // Weights from DemiBold upward count as bold. wWeight below reports only 700 or 400, from this
    // same flag.
    bool bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::DemiBold : base.bold();
    if (bold)
        cf->dwEffects |= CFE_BOLD;
    if (f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : base.italic())
        cf->dwEffects |= CFE_ITALIC;
    if (f.hasProperty(QTextFormat::TextUnderlineStyle) ? f.fontUnderline() : base.underline())
        cf->dwEffects |= CFE_UNDERLINE;
    if (f.hasProperty(QTextFormat::FontStrikeOut) ? f.fontStrikeOut() : base.strikeOut())
        cf->dwEffects |= CFE_STRIKEOUT;
    if (f.isAnchor())
        cf->dwEffects |= CFE_LINK;
    // Without a foreground brush the text follows the palette. That is reported as CFE_AUTOCOLOR,
    // together with the palette's current text colour.
    if (f.hasProperty(QTextFormat::ForegroundBrush)) {
        cf->crTextColor = ToColorRef(f.foreground().color());
    } else {
        cf->dwEffects |= CFE_AUTOCOLOR;
        cf->crTextColor = ToColorRef(edit->palette().color(QPalette::Text));
    }
    double points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : base.pointSizeF();
    // yHeight is in twentieths of a point, rounded: 10.5 pt gives 210. A size that is not positive
    // reports 0.
    cf->yHeight = points > 0 ? static_cast<LONG>(points * 20 + 0.5) : 0;
    QStringList families = f.hasProperty(QTextFormat::FontFamilies) ? f.fontFamilies().toStringList()
                                                                     : QStringList();
    std::wstring face = (families.isEmpty() ? base.family() : families.first()).toStdWString();
    // The name is cut to leave room for the terminating NUL, which the fill below supplies.
    face.resize(std::min<size_t>(face.size(), LF_FACESIZE - 1));
    std::fill(std::begin(cf->szFaceName), std::end(cf->szFaceName), L'\0');
    std::copy(face.begin(), face.end(), cf->szFaceName);
    cf->wWeight = static_cast<WORD>(bold ? 700 : 400);
}

// Clears from cf->dwMask the fields in which other differs.
void KeepCommon(CHARFORMAT2W *cf, const CHARFORMAT2W &other)
{
    // A bit set in exactly one of the two formats is dropped from the mask. Once every fragment is
    // folded in, dwMask names only what the whole range shares.
    DWORD differ = (cf->dwEffects ^ other.dwEffects) & kEffectBits;
    cf->dwMask &= ~differ;
    // The colour counts as different when only one side is automatic, even if both show the same
    // palette colour.
    if (cf->crTextColor != other.crTextColor || ((cf->dwEffects ^ other.dwEffects) & CFE_AUTOCOLOR))
        cf->dwMask &= ~CFM_COLOR;
    if (cf->yHeight != other.yHeight)
        cf->dwMask &= ~CFM_SIZE;
    if (std::wcscmp(cf->szFaceName, other.szFaceName) != 0)
        cf->dwMask &= ~CFM_FACE;
}

// The fields cf names, as a Qt format to merge.
QTextCharFormat ToQt(const CHARFORMAT2W &cf)
{
    // Only masked fields are set, so merging the result leaves every other property of the text
    // untouched.
    QTextCharFormat f;
    DWORD m = cf.dwMask;
    if (m & CFM_BOLD)
        f.setFontWeight((cf.dwEffects & CFE_BOLD) ? QFont::Bold : QFont::Normal);
    if (m & CFM_ITALIC)
        f.setFontItalic((cf.dwEffects & CFE_ITALIC) != 0);
    if (m & CFM_UNDERLINE)
        f.setFontUnderline((cf.dwEffects & CFE_UNDERLINE) != 0);
    if (m & CFM_STRIKEOUT)
        f.setFontStrikeOut((cf.dwEffects & CFE_STRIKEOUT) != 0);
    if (m & CFM_LINK)
        f.setAnchor((cf.dwEffects & CFE_LINK) != 0);
    if (m & CFM_COLOR) {
        // Clearing the brush property means that after a merge the text falls back to the palette,
        // the case Describe reports as CFE_AUTOCOLOR.
        if (cf.dwEffects & CFE_AUTOCOLOR)
            f.setProperty(QTextFormat::ForegroundBrush, QVariant()); // merged: back to the edit's colour
        else
            f.setForeground(FromColorRef(cf.crTextColor));
    }
    // A height that is not positive is ignored; 210 becomes 10.5 pt.
    if ((m & CFM_SIZE) && cf.yHeight > 0)
        f.setFontPointSize(cf.yHeight / 20.0);
    if ((m & CFM_FACE) && cf.szFaceName[0]) {
        // The scan stops at LF_FACESIZE units, so a name without a terminator is still read within
        // the array.
        size_t n = 0;
        while (n < LF_FACESIZE && cf.szFaceName[n])
            n++;
        f.setFontFamilies(QStringList{QString::fromWCharArray(cf.szFaceName, static_cast<int>(n))});
    }
    return f;
}

} // namespace

// Without SCF_SELECTION the edit's default format is reported. With it, the typing format is
// reported when nothing is selected; otherwise the result holds only the fields that every
// overlapping fragment agrees on.
void SRichEdit::GetCharFormat(DWORD scope, CHARFORMAT2W *cf) const
{
    if (!cf)
        return;
    if (!(scope & SCF_SELECTION)) {
        Describe(QTextCharFormat(), m_edit, cf);
        return;
    }
    QTextCursor c = m_edit->textCursor();
    if (!c.hasSelection()) {
        Describe(m_edit->currentCharFormat(), m_edit, cf);
        return;
    }
    int start = c.selectionStart(), end = c.selectionEnd();
    bool first = true;
    QTextDocument *doc = m_edit->document();
    // The walk starts at the block holding start. Fragments wholly before start, or from end on,
    // are skipped; partly covered ones count.
    for (QTextBlock b = doc->findBlock(start); b.isValid() && b.position() < end; b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment fr = it.fragment();
            if (!fr.isValid() || fr.position() + fr.length() <= start || fr.position() >= end)
                continue;
            CHARFORMAT2W one{};
            Describe(fr.charFormat(), m_edit, &one);
            if (first) {
                // The caller's cbSize survives the whole-struct copy.
                DWORD size = cf->cbSize;
                *cf = one;
                cf->cbSize = size;
                first = false;
            } else {
                KeepCommon(cf, one);
            }
        }
    if (first) // only block breaks selected
        Describe(c.charFormat(), m_edit, cf);
}

// SCF_ALL wins over SCF_SELECTION. With neither flag, the masked fields change the widget's
// default font and text colour rather than any character format.
BOOL SRichEdit::SetCharFormat(DWORD scope, const CHARFORMAT2W *cf)
{
    if (!cf)
        return FALSE;
    QTextCharFormat f = ToQt(*cf);
    if (scope & SCF_ALL) {
        QTextCursor all(m_edit->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(f);
    } else if (scope & SCF_SELECTION) {
        // Without a selection the text edit keeps it for what is typed or inserted next.
        m_edit->mergeCurrentCharFormat(f);
    } else {
        // resolve fills whatever f leaves unset from the current font, so only the masked font
        // fields change.
        m_edit->setFont(f.font().resolve(m_edit->font()));
        if (cf->dwMask & CFM_COLOR) {
            QPalette pal = m_edit->palette();
            // An automatic colour leaves the palette's text colour as it is.
            if (!(cf->dwEffects & CFE_AUTOCOLOR))
                pal.setColor(QPalette::Text, FromColorRef(cf->crTextColor));
            m_edit->setPalette(pal);
        }
    }
    return TRUE;
}

// Positions count the wide characters of the plain text. A negative start means 0 and a negative
// end means the end; both are clamped, and an end before the start gives an empty string. For
// "abc", (2, 10) yields "c".
SStringW SRichEdit::GetTextRange(int start, int end) const
{
    std::wstring all = m_edit->toPlainText().toStdWString();
    size_t s = start < 0 ? 0 : std::min(static_cast<size_t>(start), all.size());
    size_t e = end < 0 ? all.size() : std::min(static_cast<size_t>(end), all.size());
    if (e < s)
        e = s;
    return SStringW(all.substr(s, e - s));
}

} // namespace SOUI

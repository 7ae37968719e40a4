/*
 * Keeps OLE objects embedded in a QTextEdit. Each inserted object becomes an Entry with a fresh
 * serial, plus one U+FFFC character whose format carries a custom object type and that serial. The
 * ObjectHandler, registered with the document layout, sizes and draws those characters by looking
 * up the serial. OleImpl and SiteImpl are COM front ends that forward to RichEditObjects until
 * Shutdown detaches them. After the content changes, Sweep has to run to release entries whose
 * character is gone. Positions cross between Qt and the kit through RichEditQtPos and
 * RichEditKitPos.
 */
#include "platform/kit/richedit_ole.h"

#include "platform/kit/richedit.h"
#include "platform/kit/unknown.h"

#include <QAbstractTextDocumentLayout>
#include <algorithm>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextObjectInterface>

namespace SOUI {

namespace {
// Both ids sit in Qt's user ranges, away from Qt's own. Every character of this object type is
// laid out and drawn through the registered handler.
const int kObjectType = QTextFormat::UserObject + 1;
const int kSerialProperty = QTextFormat::UserProperty + 1;

// Releases and then nulls the pointer, so a second call does nothing.
template <class T> void release(T *&p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}
} // namespace

// The OLE interface and the site hold only a pointer back; it is cleared when the
// rich edit goes, so a reference kept elsewhere answers E_FAIL from then on.
class OleImpl final : public SSingleInterface<IRichEditOle, IID_IRichEditOle> {
public:
    explicit OleImpl(RichEditObjects *owner) : m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

    HRESULT GetClientSite(IOleClientSite **site) override
    {
        // Each call forwards to the owner while attached; after Detach the calls fail, or report
        // no objects.
        return m_owner ? m_owner->GetClientSite(site) : E_FAIL;
    }
    LONG GetObjectCount() override { return m_owner ? m_owner->GetObjectCount() : 0; }
    HRESULT GetObject(LONG iob, REOBJECT *object, DWORD flags) override
    {
        return m_owner ? m_owner->GetObject(iob, object, flags) : E_FAIL;
    }
    HRESULT InsertObject(REOBJECT *object) override { return m_owner ? m_owner->InsertObject(object) : E_FAIL; }

private:
    RichEditObjects *m_owner;
};

class SiteImpl final : public SSingleInterface<IOleClientSite, IID_IOleClientSite> {
public:
    explicit SiteImpl(RichEditObjects *owner) : m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

    // The site answers its own interfaces first. Only what it lacks goes to the owner's callback,
    // and after Detach the answer stays E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void **object) override
    {
        HRESULT hr = SSingleInterface::QueryInterface(riid, object);
        if (hr == E_NOINTERFACE && m_owner)
            hr = m_owner->QueryCallback(riid, object);
        return hr;
    }

private:
    RichEditObjects *m_owner;
};

// Lays out and draws the object characters of the document.
class ObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    // The handler is parented to the text edit, which deletes it. Detach only cuts it off from the
    // objects; after that, sizes are 0×0 and nothing is drawn.
    ObjectHandler(RichEditObjects *owner, QTextEdit *edit) : QObject(edit), m_owner(owner), m_edit(edit) {}
    void Detach() { m_owner = nullptr; }

    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        IOleObject *o = object(format);
        SIZE size{0, 0};
        // A missing object or a failed GetExtent lays the character out with no size. Negative
        // extents are clamped to 0.
        if (!o || FAILED(o->GetExtent(DVASPECT_CONTENT, &size)))
            return QSizeF(0, 0);
        return QSizeF(std::max<LONG>(size.cx, 0), std::max<LONG>(size.cy, 0));
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        IOleObject *o = object(format);
        if (!o)
            return;
        // The document is drawn shifted by the scroll position; objects are told
        // where they are in the host window.
        QRect doc(QPoint(qRound(rect.x()), qRound(rect.y())), QSize(qRound(rect.width()), qRound(rect.height())));
        // rect is in document coordinates. The painter's transform holds the scroll offset, so
        // mapping gives viewport coordinates, which mapTo turns into host window coordinates.
        // Example: document (10, 200) scrolled by 150 gives viewport (10, 50); with the viewport
        // at (5, 30) in the window, host is (15, 80).
        QRect view = painter->worldTransform().mapRect(doc);
        QPoint host = m_edit->viewport()->mapTo(m_edit->window(), view.topLeft());
        CRect bounds(host.x(), host.y(), host.x() + doc.width(), host.y() + doc.height());
        painter->save();
        // This translation makes drawing at host coordinates land on the document rect. With the
        // numbers above it is (−5, 120), and (15, 80) + (−5, 120) = (10, 200).
        painter->translate(doc.topLeft() - host);
        {
            // The render target is scoped so that it is gone before the painter's state is
            // restored.
            IRenderTarget rt(painter);
            o->Draw(DVASPECT_CONTENT, &rt, &bounds);
        }
        painter->restore();
    }

private:
    IOleObject *object(const QTextFormat &format) const
    {
        // An unknown serial, such as that of a swept object, gives nullptr.
        return m_owner ? m_owner->ObjectBySerial(format.property(kSerialProperty).toInt()) : nullptr;
    }
    RichEditObjects *m_owner;
    QTextEdit *m_edit;
};

RichEditObjects::RichEditObjects(SRichEdit *owner, QTextEdit *edit) : m_owner(owner), m_edit(edit)
{
    m_ole = new OleImpl(this);
    m_site = new SiteImpl(this);
    m_handler = new ObjectHandler(this, edit);
    // The handler has to be registered before any object character is laid out.
    edit->document()->documentLayout()->registerHandler(kObjectType, m_handler);
}

RichEditObjects::~RichEditObjects()
{
    Shutdown();
}

// Shutdown also runs from the destructor; m_shutdown makes later calls return at once. The entries
// are swapped out first, so anything called back during the releases finds the table empty.
// Objects go before the callback because ReleaseEntry tells the callback about each one.
void RichEditObjects::Shutdown()
{
    if (m_shutdown)
        return;
    m_shutdown = true;
    std::vector<Entry> entries;
    entries.swap(m_entries);
    for (Entry &e : entries)
        ReleaseEntry(e);
    release(m_callback);
    // The interfaces are detached before release, so a reference held elsewhere fails rather than
    // reaching this object.
    m_ole->Detach();
    release(m_ole);
    m_site->Detach();
    release(m_site);
    m_handler->Detach(); // the text edit owns it
}

HRESULT RichEditObjects::GetOleInterface(IRichEditOle **ole)
{
    if (!ole)
        return E_POINTER;
    *ole = m_ole;
    if (!m_ole)
        return E_FAIL;
    m_ole->AddRef();
    return S_OK;
}

void RichEditObjects::SetCallback(IRichEditOleCallback *callback)
{
    if (m_shutdown)
        return;
    // The new callback gets its reference before the old one is released. Passing the current
    // callback again therefore never drops it to zero, and nullptr just lets the old one go.
    if (callback)
        callback->AddRef();
    IRichEditOleCallback *old = m_callback;
    m_callback = callback;
    if (old)
        old->Release();
}

HRESULT RichEditObjects::QueryCallback(REFIID riid, void **object)
{
    // Without a callback the answer stays E_NOINTERFACE, the same as SiteImpl's own lookup gave.
    if (!m_callback)
        return E_NOINTERFACE;
    return m_callback->QueryInterface(riid, object);
}

HRESULT RichEditObjects::GetClientSite(IOleClientSite **site)
{
    if (!site)
        return E_INVALIDARG;
    *site = m_site;
    if (!m_site)
        return E_FAIL;
    m_site->AddRef();
    return S_OK;
}

std::vector<std::pair<int, int>> RichEditObjects::ObjectChars() const
{
    std::vector<std::pair<int, int>> chars;
    QTextDocument *doc = m_edit->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            // Each U+FFFC of an object fragment is listed. Adjacent characters with the same
            // format share a fragment, so a fragment of two characters gives two pairs with one
            // serial.
            if (!f.isValid() || f.charFormat().objectType() != kObjectType)
                continue;
            QString t = f.text();
            for (int i = 0; i < t.size(); i++)
                if (t[i] == QChar::ObjectReplacementCharacter)
                    chars.emplace_back(f.position() + i, f.charFormat().property(kSerialProperty).toInt());
        }
    return chars;
}

LONG RichEditObjects::GetObjectCount() const
{
    // This counts object characters, not entries; with no entries the scan is skipped.
    return m_entries.empty() ? 0 : static_cast<LONG>(ObjectChars().size());
}

HRESULT RichEditObjects::GetObject(LONG iob, REOBJECT *object, DWORD flags) const
{
    if (!object)
        return E_INVALIDARG;
    std::vector<std::pair<int, int>> chars = ObjectChars();
    QString text = m_edit->toPlainText();
    const std::pair<int, int> *found = nullptr;
    // With REO_IOB_USE_CP, each character's Qt position is converted to a kit position and
    // compared with object->cp. Any other negative iob, REO_IOB_SELECTION included, finds nothing.
    if (iob == REO_IOB_USE_CP) {
        for (const auto &c : chars)
            if (RichEditKitPos(text, c.first) == object->cp)
                found = &c;
    } else if (iob >= 0 && static_cast<size_t>(iob) < chars.size()) {
        found = &chars[static_cast<size_t>(iob)];
    }
    if (!found)
        return E_INVALIDARG;
    for (const Entry &e : m_entries) {
        if (e.serial != found->second)
            continue;
        // The whole stored REOBJECT is copied, but the caller's cbStruct is kept, and cp is
        // recomputed from the current text.
        DWORD cb = object->cbStruct;
        *object = e.ro;
        object->cbStruct = cb;
        object->cp = RichEditKitPos(text, found->first);
        // Interfaces are handed out only when flags ask for them, each with its own reference for
        // the caller to release.
        object->poleobj = (flags & REO_GETOBJ_POLEOBJ) ? e.ro.poleobj : nullptr;
        object->pstg = (flags & REO_GETOBJ_PSTG) ? e.ro.pstg : nullptr;
        object->polesite = (flags & REO_GETOBJ_POLESITE) ? e.ro.polesite : nullptr;
        if (object->poleobj)
            object->poleobj->AddRef();
        if (object->pstg)
            object->pstg->AddRef();
        if (object->polesite)
            object->polesite->AddRef();
        // sizel is refreshed from the object's current extent.
        if (e.ro.poleobj)
            e.ro.poleobj->GetExtent(DVASPECT_CONTENT, &object->sizel);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT RichEditObjects::InsertObject(REOBJECT *object)
{
    if (m_shutdown)
        return E_FAIL;
    if (!object || !object->poleobj)
        return E_INVALIDARG;
    // The callback gets a copy of the class id, so nothing it writes there reaches the caller's
    // REOBJECT. A failing answer vetoes the insert before anything is referenced.
    CLSID clsid = object->clsid;
    if (m_callback) {
        HRESULT hr = m_callback->QueryInsertObject(&clsid, object->pstg, object->cp);
        if (FAILED(hr))
            return hr;
    }
    // Serials only grow, so a character format left in the document never names a newer object.
    Entry e{m_nextSerial++, *object};
    e.ro.poleobj->AddRef();
    if (e.ro.pstg)
        e.ro.pstg->AddRef();
    else if (m_callback && FAILED(m_callback->GetNewStorage(&e.ro.pstg)))
        e.ro.pstg = nullptr; // the object goes without a storage
    // An object without a site of its own gets this rich edit's site, which forwards to the
    // callback.
    if (!e.ro.polesite)
        e.ro.polesite = m_site;
    e.ro.polesite->AddRef();
    e.ro.poleobj->SetClientSite(e.ro.polesite);
    // The entry is stored before the character is inserted, so layout triggered by the insertion
    // already finds the object by its serial.
    m_entries.push_back(e);

    QTextCursor c = m_edit->textCursor();
    // REO_CP_SELECTION keeps the current cursor, and the inserted character replaces its
    // selection. Any other cp is a kit position converted to Qt's; moving there drops the
    // selection.
    if (object->cp != REO_CP_SELECTION)
        c.setPosition(RichEditQtPos(m_edit->toPlainText(), object->cp));
    QTextCharFormat f;
    f.setObjectType(kObjectType);
    f.setProperty(kSerialProperty, e.serial);
    c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    // The edit's cursor ends just after the object.
    m_edit->setTextCursor(c);
    return S_OK;
}

IOleObject *RichEditObjects::ObjectBySerial(int serial) const
{
    for (const Entry &e : m_entries)
        if (e.serial == serial)
            return e.ro.poleobj;
    return nullptr;
}

void RichEditObjects::Sweep()
{
    if (m_entries.empty())
        return;
    // Entries whose serial no longer has any character in the document are taken out of the table
    // and collected for release.
    std::vector<std::pair<int, int>> chars = ObjectChars();
    std::vector<Entry> gone;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        bool present = std::any_of(chars.begin(), chars.end(), [&](const auto &c) { return c.second == it->serial; });
        if (present) {
            ++it;
        } else {
            gone.push_back(*it);
            it = m_entries.erase(it);
        }
    }
    // Released after the table is consistent: an object may call back into the rich edit.
    for (Entry &e : gone)
        ReleaseEntry(e);
}

void RichEditObjects::ReleaseEntry(Entry &e)
{
    // The callback is told first, while the object is still open. Then the object is closed, its
    // site cleared, and the three references the Entry holds are dropped.
    if (m_callback)
        m_callback->DeleteObject(e.ro.poleobj);
    e.ro.poleobj->Close(OLECLOSE_NOSAVE);
    e.ro.poleobj->SetClientSite(nullptr);
    release(e.ro.poleobj);
    release(e.ro.pstg);
    release(e.ro.polesite);
}

} // namespace SOUI

#include "richedit_ole.moc"

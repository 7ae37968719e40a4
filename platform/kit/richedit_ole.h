#pragma once
// Kit internals of the rich edit: its embedded objects, each one character (U+FFFC)
// of the Qt document whose format names the object, drawn by the object itself.
#include "platform/kit/richole.h"

#include <QString>
#include <vector>

class QObject;
class QTextEdit;

namespace SOUI {

class SRichEdit;
class OleImpl;
class SiteImpl;
class ObjectHandler;

// Character positions: the kit counts characters of its wide strings, Qt UTF-16 units.
int RichEditQtPos(const QString &text, int pos); // -1 or past the end: the end
int RichEditKitPos(const QString &text, int pos);

class RichEditObjects {
public:
    RichEditObjects(SRichEdit *owner, QTextEdit *edit);
    ~RichEditObjects();
    RichEditObjects(const RichEditObjects &) = delete;
    RichEditObjects &operator=(const RichEditObjects &) = delete;

    // The rich edit's OLE interface, with a reference.
    HRESULT GetOleInterface(IRichEditOle **ole);
    // Keeps a reference to the new callback and lets go of the old one.
    void SetCallback(IRichEditOleCallback *callback);
    // After a change of the content: the objects whose character went are released.
    void Sweep();
    // Releases every object, then the callback; the OLE interface and the site fail
    // from then on.
    void Shutdown();

    // What the OLE interface, the site and the drawing do.
    HRESULT GetClientSite(IOleClientSite **site);
    LONG GetObjectCount() const;
    HRESULT GetObject(LONG iob, REOBJECT *object, DWORD flags) const;
    HRESULT InsertObject(REOBJECT *object);
    HRESULT QueryCallback(REFIID riid, void **object);
    IOleObject *ObjectBySerial(int serial) const;

private:
    struct Entry {
        int serial;
        REOBJECT ro; // holds a reference to poleobj, pstg and polesite
    };
    // (Qt position, serial) of every object character, in text order.
    std::vector<std::pair<int, int>> ObjectChars() const;
    void ReleaseEntry(Entry &e);

    SRichEdit *m_owner;
    QTextEdit *m_edit;
    std::vector<Entry> m_entries;
    int m_nextSerial = 1;
    IRichEditOleCallback *m_callback = nullptr;
    OleImpl *m_ole = nullptr;
    SiteImpl *m_site = nullptr;
    ObjectHandler *m_handler = nullptr;
    bool m_shutdown = false;
};

} // namespace SOUI

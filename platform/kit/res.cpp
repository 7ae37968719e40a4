/*
 * Serves resource bytes by type and name. Init reads a root folder's uires.idx into a map keyed by
 * lower-cased (type, name) pairs, and GetRawBuffer reads the mapped path under that root.
 * SResProviderMgr owns its providers and asks them newest first, so a later provider's entry hides
 * an older one's. GetResourceBuffer splits a "TYPE:NAME" id and asks the application's manager,
 * and the image loaders decode those bytes into premultiplied ARGB images, scaling icons to an
 * optional size suffix.
 */
#include "platform/kit/res.h"

#include "platform/kit/app.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/values.h"

#include <QFile>
#include <QImageReader>
#include <QBuffer>
#include <pugixml.hpp>

namespace SOUI {

static SStringW lower(const SStringW &s)
{
    SStringW t(s);
    t.MakeLower();
    return t;
}

bool SResProviderQt::Init(const QString &root)
{
    m_root = root;
    // Cleared before the index is opened, so a failed Init leaves no entries from an earlier call.
    m_files.clear();
    QFile idx(root + QStringLiteral("/uires.idx"));
    if (!idx.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = idx.readAll();
    pugi::xml_document doc;
    if (!doc.load_buffer(data.constData(), static_cast<size_t>(data.size())))
        return false;
    // Each element child of the root is one type, named by its tag; non-element nodes such as
    // comments are skipped.
    for (pugi::xml_node type = doc.document_element().first_child(); type; type = type.next_sibling()) {
        if (type.type() != pugi::node_element)
            continue;
        // A later file with the same name in the same type, in any case, overwrites the earlier
        // path.
        for (pugi::xml_node f = type.child("file"); f; f = f.next_sibling("file"))
            m_files[{lower(S_CA2W(type.name(), CP_UTF8)), lower(S_CA2W(f.attribute("name").value(), CP_UTF8))}] =
                QString::fromUtf8(f.attribute("path").value());
    }
    return true;
}

bool SResProviderQt::HasResource(const SStringW &type, const SStringW &name) const
{
    return m_files.count({lower(type), lower(name)}) != 0;
}

bool SResProviderQt::GetRawBuffer(const SStringW &type, const SStringW &name, QByteArray &out) const
{
    auto it = m_files.find({lower(type), lower(name)});
    if (it == m_files.end())
        return false;
    QFile f(m_root + QLatin1Char('/') + it->second);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.readAll();
    return true;
}

IResProvider *CreateResProvider(const QString &root)
{
    auto *p = new SResProviderQt;
    if (!p->Init(root)) {
        delete p;
        return nullptr;
    }
    return p;
}

// Splits at the first colon, so "IMG:a:b" gives type IMG and name "a:b".
void SplitResId(const SStringW &id, const SStringW &defaultType, SStringW &type, SStringW &name)
{
    size_t colon = id.find(L':');
    if (colon == std::wstring::npos) {
        type = defaultType;
        name = id;
    } else {
        type = id.substr(0, colon);
        name = id.substr(colon + 1);
    }
}

void SResProviderMgr::AddProvider(IResProvider *provider)
{
    if (provider)
        m_providers.emplace_back(provider);
}

void SResProviderMgr::RemoveAll()
{
    m_providers.clear();
}

bool SResProviderMgr::HasResource(const SStringW &type, const SStringW &name) const
{
    for (auto it = m_providers.rbegin(); it != m_providers.rend(); ++it)
        if ((*it)->HasResource(type, name))
            return true;
    return false;
}

bool SResProviderMgr::GetRawBuffer(const SStringW &type, const SStringW &name, QByteArray &out) const
{
    // A provider that lists the entry but cannot read its file lets the search go on to older
    // providers.
    for (auto it = m_providers.rbegin(); it != m_providers.rend(); ++it)
        if ((*it)->GetRawBuffer(type, name, out))
            return true;
    return false;
}

bool GetResourceBuffer(const SStringW &resId, const SStringW &defaultType, QByteArray &out)
{
    SApplication *app = SApplication::getSingletonPtr();
    // Without an application instance there are no providers, so nothing is found.
    if (!app)
        return false;
    SStringW type, name;
    SplitResId(resId, defaultType, type, name);
    return app->GetResProviderMgr().GetRawBuffer(type, name, out);
}

static QImage decode(const QByteArray &bytes)
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    QImage img = reader.read();
    if (img.isNull())
        return img;
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage LoadImageResource(const SStringW &resId)
{
    QByteArray bytes;
    if (!GetResourceBuffer(resId, L"IMG", bytes))
        return QImage();
    return decode(bytes);
}

// Only the last colon is taken as a size, and only when ParseInt accepts what follows it:
// "ICON:LOGO:32" looks up ICON:LOGO at size 32, while "ICON:LOGO" is looked up whole.
QImage LoadIconResource(const SStringW &iconId)
{
    SStringW id(iconId);
    int size = 0;
    size_t colon = id.rfind(L':');
    if (colon != std::wstring::npos && ParseInt(id.substr(colon + 1), size))
        id = id.substr(0, colon);
    QByteArray bytes;
    if (!GetResourceBuffer(id, L"ICON", bytes))
        return QImage();
    QImage img = decode(bytes);
    // A size of 0 (none given) keeps the decoded size; scaledToWidth keeps the aspect ratio.
    if (!img.isNull() && size > 0)
        img = img.scaledToWidth(size, Qt::SmoothTransformation); // icons are square
    return img;
}

} // namespace SOUI

#pragma once
// Resources by "TYPE:NAME". A provider reads them from a folder (a Qt resource
// prefix such as ":/uires", compiled into the executable, or a folder on disk)
// through its index file "uires.idx":
//   <resource>
//     <LAYOUT><file name="XML_MAINWND" path="xml/dlg_main.xml"/></LAYOUT>
//     <IMG><file name="ID_PNG_BTN_CLOSE" path="image/btn_close.png"/></IMG>
//   </resource>
// Types and names compare without regard to case.
#include "platform/kit/sstring.h"
#include "platform/kit/types.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace SOUI {

class IResProvider {
public:
    virtual ~IResProvider() = default;
    virtual bool HasResource(const SStringW &type, const SStringW &name) const = 0;
    virtual bool GetRawBuffer(const SStringW &type, const SStringW &name, QByteArray &out) const = 0;
};

class SResProviderQt : public IResProvider {
public:
    // False when the folder has no readable index.
    bool Init(const QString &root);
    bool HasResource(const SStringW &type, const SStringW &name) const override;
    bool GetRawBuffer(const SStringW &type, const SStringW &name, QByteArray &out) const override;

private:
    QString m_root;
    std::map<std::pair<SStringW, SStringW>, QString> m_files;
};

// A new provider over a folder, or null when it has no index.
IResProvider *CreateResProvider(const QString &root);

// Splits "TYPE:NAME"; a text without ':' is a name of the given default type.
void SplitResId(const SStringW &id, const SStringW &defaultType, SStringW &type, SStringW &name);

class SResProviderMgr {
public:
    void AddProvider(IResProvider *provider); // takes ownership; searched newest first
    void RemoveAll();
    bool HasResource(const SStringW &type, const SStringW &name) const;
    bool GetRawBuffer(const SStringW &type, const SStringW &name, QByteArray &out) const;

private:
    std::vector<std::unique_ptr<IResProvider>> m_providers;
};

// Through the application's providers.
bool GetResourceBuffer(const SStringW &resId, const SStringW &defaultType, QByteArray &out);
// "IMG:NAME" (a bare name is of type IMG); null image when missing or undecodable.
QImage LoadImageResource(const SStringW &resId);
// "ICON_LOGO:32": an icon resource at a size (the picture is scaled to it).
QImage LoadIconResource(const SStringW &iconId);

} // namespace SOUI

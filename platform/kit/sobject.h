#pragma once
// Kit objects: class names and kinds, attributes from XML, and the factory registry
// that creates them by XML tag.
#include "platform/kit/sstring.h"
#include "platform/kit/types.h"

#include <cwchar>
#include <map>
#include <memory>
#include <pugixml.hpp>

namespace SOUI {

enum SObjectType {
    Undef = 0,
    Window = 1,
    Skin = 2,
};

// Declares a kit class: its XML tag, its base class, its kind and the class tests.
#define SOUI_CLASS_NAME_EX(theclass, baseclass, classname, clstype)                                     \
public:                                                                                                 \
    typedef baseclass __baseCls;                                                                        \
    static LPCWSTR GetClassName() { return classname; }                                                 \
    static int GetClassType() { return clstype; }                                                      \
    static LPCWSTR BaseClassName() { return __baseCls::GetClassName(); }                                \
    LPCWSTR GetObjectClass() const override { return classname; }                                       \
    int GetObjectType() const override { return GetClassType(); }                                       \
    bool IsClass(LPCWSTR name) const override                                                           \
    {                                                                                                   \
        return std::wcscmp(name, classname) == 0 || __baseCls::IsClass(name);                           \
    }

// The same, of the base class's kind.
#define SOUI_CLASS_NAME(theclass, baseclass, classname)                                                 \
    SOUI_CLASS_NAME_EX(theclass, baseclass, classname, baseclass::GetClassType())

class SObject {
public:
    virtual ~SObject() = default;
    static LPCWSTR GetClassName() { return L"object"; }
    static int GetClassType() { return Undef; }
    virtual LPCWSTR GetObjectClass() const { return L"object"; }
    virtual int GetObjectType() const { return Undef; }
    virtual bool IsClass(LPCWSTR name) const { return std::wcscmp(name, L"object") == 0; }

    // S_OK when taken, S_FALSE when taken and nothing further is needed, E_FAIL when
    // the name is unknown or the value refused.
    virtual HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading);
    // Applies the node's attributes; the window and skin classes add children and text.
    virtual BOOL InitFromXml(pugi::xml_node node);
    // Called once the object's XML has been applied.
    virtual void OnInitFinished(pugi::xml_node) {}

    const SStringW &GetName() const { return m_strName; }
    void SetName(const SStringW &n) { m_strName = n; }

protected:
    SStringW m_strName;
};

// Applies every attribute of a node through SetAttribute (used for styles and defaults too).
void ApplyXmlAttributes(SObject *obj, pugi::xml_node node, BOOL loading);

struct SObjectInfo {
    SStringW name; // lower-cased tag
    int type = Undef;
    bool operator<(const SObjectInfo &o) const { return type != o.type ? type < o.type : name < o.name; }
};
SObjectInfo ObjectInfo(LPCWSTR tag, int type);

class IObjectFactory {
public:
    virtual ~IObjectFactory() = default;
    virtual SObject *NewObject() const = 0;
    virtual LPCWSTR BaseClassName() const = 0;
    virtual SObjectInfo GetObjectInfo() const = 0;
    virtual IObjectFactory *Clone() const = 0;
};

template <class T>
class TplSObjectFactory : public IObjectFactory {
public:
    SObject *NewObject() const override { return new T; }
    LPCWSTR BaseClassName() const override { return T::BaseClassName(); }
    SObjectInfo GetObjectInfo() const override { return ObjectInfo(T::GetClassName(), T::GetClassType()); }
    IObjectFactory *Clone() const override { return new TplSObjectFactory<T>(); }
};

class SObjectFactoryMgr {
public:
    SObjectFactoryMgr() = default;
    SObjectFactoryMgr(const SObjectFactoryMgr &) = delete;
    SObjectFactoryMgr &operator=(const SObjectFactoryMgr &) = delete;
    virtual ~SObjectFactoryMgr() = default;

    // Keyed by lower-cased tag and kind. An existing registration is kept unless
    // replace is set; the answer says whether this factory was entered.
    bool RegisterFactory(const IObjectFactory &factory, bool replace = false);
    bool UnregisterFactory(const SObjectInfo &info);
    bool HasFactory(const SObjectInfo &info) const;
    const IObjectFactory *GetFactory(const SObjectInfo &info) const;
    SObject *CreateObject(const SObjectInfo &info) const;

    template <class T> bool RegisterWindowClass(bool replace = false)
    {
        return RegisterFactory(TplSObjectFactory<T>(), replace);
    }
    template <class T> bool RegisterSkinClass(bool replace = false)
    {
        return RegisterFactory(TplSObjectFactory<T>(), replace);
    }

private:
    std::map<SObjectInfo, std::unique_ptr<IObjectFactory>> m_factories;
};

// Named control ids: the table the layouts' names resolve through.
class SNamedID {
public:
    struct NAMEDVALUE {
        WCHAR strName[52];
        int value;
    };
    // Keeps a copy ordered by name in code-unit order; sorted tells that the caller's
    // table already is (a copy is ordered either way, so lookups never miss).
    void Init(const NAMEDVALUE *values, int count, BOOL sorted);
    // 0 when the name is not in the table.
    int IdByName(const SStringW &name) const;
    SStringW NameById(int id) const;
    size_t Count() const { return m_values.size(); }

private:
    std::vector<NAMEDVALUE> m_values;
};

} // namespace SOUI

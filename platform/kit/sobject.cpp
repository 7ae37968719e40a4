/*
 * Applies XML attributes to kit objects, keeps the registry of object factories keyed by tag and
 * kind, and keeps a name-ordered table of named ids. Registry lookups pass the caller's tag
 * through ObjectInfo, so the caller's case does not matter. SNamedID::Init must run before
 * IdByName, which binary-searches the sorted copy that Init keeps.
 */
#include "platform/kit/sobject.h"
#include "platform/kit/values.h"

#include <algorithm>

namespace SOUI {

// Only "name" is known at this level. S_FALSE tells a subclass the name was taken with nothing
// more to do; every other name gives E_FAIL.
HRESULT SObject::SetAttribute(const SStringW &name, const SStringW &value, BOOL)
{
    if (name == L"name") {
        m_strName = value;
        return S_FALSE;
    }
    return E_FAIL;
}

// Each name and value is converted from UTF-8. Each result is ignored, so a refused attribute is
// skipped without stopping the rest.
void ApplyXmlAttributes(SObject *obj, pugi::xml_node node, BOOL loading)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        obj->SetAttribute(S_CA2W(a.name(), CP_UTF8), S_CA2W(a.value(), CP_UTF8), loading);
}

BOOL SObject::InitFromXml(pugi::xml_node node)
{
    ApplyXmlAttributes(this, node, TRUE);
    OnInitFinished(node);
    return TRUE;
}

// A null tag gives an empty name. Lower-casing makes "Button" and "button" the same registry key.
SObjectInfo ObjectInfo(LPCWSTR tag, int type)
{
    SObjectInfo info;
    info.name = SStringW(tag ? tag : L"");
    info.name.MakeLower();
    info.type = type;
    return info;
}

// An existing entry is overwritten only when replace is set, and reset frees the factory it held.
// A Clone is stored, so the caller's factory may be a temporary, as in RegisterWindowClass.
bool SObjectFactoryMgr::RegisterFactory(const IObjectFactory &factory, bool replace)
{
    SObjectInfo info = factory.GetObjectInfo();
    auto it = m_factories.find(info);
    if (it != m_factories.end() && !replace)
        return false;
    m_factories[info].reset(factory.Clone());
    return true;
}

bool SObjectFactoryMgr::UnregisterFactory(const SObjectInfo &info)
{
    return m_factories.erase(ObjectInfo(info.name.c_str(), info.type)) != 0;
}

bool SObjectFactoryMgr::HasFactory(const SObjectInfo &info) const
{
    return GetFactory(info) != nullptr;
}

const IObjectFactory *SObjectFactoryMgr::GetFactory(const SObjectInfo &info) const
{
    auto it = m_factories.find(ObjectInfo(info.name.c_str(), info.type));
    return it == m_factories.end() ? nullptr : it->second.get();
}

SObject *SObjectFactoryMgr::CreateObject(const SObjectInfo &info) const
{
    const IObjectFactory *f = GetFactory(info);
    return f ? f->NewObject() : nullptr;
}

static bool name_less(const SNamedID::NAMEDVALUE &a, const SNamedID::NAMEDVALUE &b)
{
    return std::wcscmp(a.strName, b.strName) < 0;
}

void SNamedID::Init(const NAMEDVALUE *values, int count, BOOL sorted)
{
    // A count of zero or less leaves the table empty.
    m_values.assign(values, values + (count > 0 ? count : 0));
    // The last slot is forced to a terminator, so wcscmp in name_less stops inside the
    // 52-character buffer.
    for (auto &v : m_values)
        v.strName[51] = 0;
    // The stable sort keeps duplicate names in input order, so IdByName returns the first of them.
    if (!sorted || !std::is_sorted(m_values.begin(), m_values.end(), name_less))
        std::stable_sort(m_values.begin(), m_values.end(), name_less);
}

int SNamedID::IdByName(const SStringW &name) const
{
    NAMEDVALUE key{};
    // A name of 52 or more characters cannot fit a slot, so it cannot be in the table.
    if (name.size() >= 52)
        return 0;
    std::wcsncpy(key.strName, name.c_str(), 51);
    auto it = std::lower_bound(m_values.begin(), m_values.end(), key, name_less);
    if (it == m_values.end() || std::wcscmp(it->strName, key.strName) != 0)
        return 0;
    return it->value;
}

SStringW SNamedID::NameById(int id) const
{
    for (const auto &v : m_values)
        if (v.value == id)
            return SStringW(v.strName);
    return SStringW();
}

} // namespace SOUI

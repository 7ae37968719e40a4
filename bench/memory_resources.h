/*
 * Serves benchmark resources from an in-memory map instead of files: each lookup joins type and
 * name as "type:name", lowers the case and answers HasResource and GetRawBuffer from the map, with
 * GetRawBuffer copying the stored text into the byte array.
 */
#pragma once
// Kit resources held in memory for the benchmarks: "type:name" (lower case) -> text.
#include "platform/kit/res.h"

#include <map>
#include <string>

class MemoryResources : public SOUI::IResProvider {
public:
    explicit MemoryResources(std::map<std::wstring, std::string> files) : m_files(std::move(files)) {}
    bool HasResource(const SStringW &type, const SStringW &name) const override
    {
        return m_files.count(key(type, name)) != 0;
    }
    bool GetRawBuffer(const SStringW &type, const SStringW &name, QByteArray &out) const override
    {
        auto it = m_files.find(key(type, name));
        if (it == m_files.end())
            return false;
        out = QByteArray::fromStdString(it->second);
        return true;
    }

private:
    // The map's keys must already be lower case, since only the looked-up key is lowered: type
    // "Layout" and name "Main" find "layout:main".
    static std::wstring key(const SStringW &type, const SStringW &name)
    {
        SStringW k = type + L":" + name;
        k.MakeLower();
        return k;
    }
    std::map<std::wstring, std::string> m_files;
};

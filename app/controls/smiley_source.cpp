/*
 * Implements image sources: reference-counted objects that each hold at most one shared decoded
 * picture and can read or write that picture's identity from a stream. Every load builds a key and
 * goes through LoadByKey, which takes the picture from g_smileyImageCache or decodes it, and
 * counts one reference on the SmileyImage. ReleaseImage drops that count; at zero it erases the
 * cache entry and deletes the picture. CSmileySource2 maps ids to files and adds pictures from
 * memory.
 */
#include "app/controls/smiley_source.h"

#include "platform/text_convert.h"

using namespace SOUI;

// Longest path a saved image object may carry, in UTF-16 units.
#define SMILEY_MAX_SAVED_PATH 32767u

CSmileySource::~CSmileySource()
{
    ReleaseImage();
}

HRESULT CSmileySource::QueryInterface(REFIID, void **object)
{
    // Every id gets E_NOINTERFACE, IUnknown included.
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSmileySource::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

ULONG CSmileySource::Release()
{
    // The object deletes itself when the count reaches zero, so nothing may touch it after a
    // Release that returns 0.
    int r = --m_cRef;
    if (r == 0)
        delete this;
    return static_cast<ULONG>(r);
}

void CSmileySource::ReleaseImage()
{
    SmileyImage *img = m_pImg;
    if (!img)
        return;
    m_pImg = nullptr;
    if (--img->references > 0)
        return;
    // The entry is erased by the stored key; lookups use id and path only, and the stored key
    // holds no bytes.
    g_smileyImageCache.erase(img->key);
    delete img;
}

HRESULT CSmileySource::LoadByKey(const SmileyImageKey &key)
{
    if (m_pImg) {
        // The same identity is a no-op and leaves the reference count unchanged.
        if (m_pImg->key == key)
            return S_OK;
        ReleaseImage();
    }
    SmileyImage *img;
    auto it = g_smileyImageCache.find(key);
    if (it != g_smileyImageCache.end()) {
        img = it->second;
    } else {
        img = new SmileyImage;
        if (!img->Load(key)) {
            delete img;
            return E_INVALIDARG;
        }
        // The entry is stored under img->key, which Load filled with id and path only, so the
        // cache never keeps the memory bytes.
        g_smileyImageCache.emplace(img->key, img);
    }
    // The count rises both for a cache hit and for a fresh decode.
    img->references++;
    m_pImg = img;
    return S_OK;
}

static bool read_exact(IStream *stream, void *buffer, ULONG count)
{
    ULONG got = 0;
    // Read may return S_FALSE with fewer bytes, so anything short of exactly S_OK with the full
    // count fails.
    return stream->Read(buffer, count, &got) == S_OK && got == count;
}

static uint32_t le32(const uint8_t *b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

HRESULT CSmileySource::Stream_Load(IStream *stream)
{
    if (!stream)
        return E_FAIL;
    uint8_t head[8];
    if (!read_exact(stream, head, sizeof(head)))
        return E_FAIL;
    // For example, bytes FF FF FF FF give id -1, which selects a load by path.
    int32_t id = static_cast<int32_t>(le32(head));
    uint32_t n = le32(head + 4);
    if (n > SMILEY_MAX_SAVED_PATH)
        return E_FAIL;
    // The length is taken only when the stream holds that many units.
    STATSTG st{};
    ULARGE_INTEGER pos{};
    LARGE_INTEGER zero{};
    // The remaining size is checked before the buffer is allocated, so a large claimed length in a
    // short stream allocates nothing. For example, n = 32767 needs at least 65534 bytes left.
    if (FAILED(stream->Stat(&st, STATFLAG_NONAME)) || FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &pos)) ||
        pos.QuadPart > st.cbSize.QuadPart || st.cbSize.QuadPart - pos.QuadPart < 2ull * n)
        return E_FAIL;
    std::vector<uint8_t> bytes(2ull * n);
    // With n = 0 nothing is read, and the path is empty.
    if (n && !read_exact(stream, bytes.data(), static_cast<ULONG>(bytes.size())))
        return E_FAIL;
    std::u16string units(n, u'\0');
    for (uint32_t i = 0; i < n; i++)
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    std::wstring path = utf8_to_wide(utf16_to_utf8(units));
    // Any id other than -1 goes through LoadFromID, and so through ImageID2Path.
    return id == -1 ? LoadFromFile(path.c_str()) : LoadFromID(static_cast<UINT>(id));
}

HRESULT CSmileySource::Stream_Save(IStream *stream)
{
    if (!m_pImg || !stream)
        return E_FAIL;
    std::u16string units = utf8_to_utf16(wide_to_utf8(m_pImg->key.path));
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // An id of -1 is written as FF FF FF FF and read back as -1 by Stream_Load.
    put32(static_cast<uint32_t>(m_pImg->key.id));
    put32(static_cast<uint32_t>(units.size()));
    for (char16_t c : units) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    ULONG written = 0;
    HRESULT hr = stream->Write(out.data(), static_cast<ULONG>(out.size()), &written);
    // A partial write counts as failure.
    return SUCCEEDED(hr) && written == out.size() ? S_OK : E_FAIL;
}

HRESULT CSmileySource::LoadFromID(UINT id)
{
    SStringW path = ImageID2Path(id);
    // The base class maps no id to a file, so LoadFromID always fails there with E_INVALIDARG.
    if (path.empty())
        return E_INVALIDARG;
    SmileyImageKey key;
    key.id = static_cast<int>(id);
    key.path = path;
    return LoadByKey(key);
}

HRESULT CSmileySource::LoadFromFile(LPCWSTR path)
{
    SmileyImageKey key;
    // A null path becomes an empty path key.
    key.path = path ? path : L"";
    return LoadByKey(key);
}

HRESULT CSmileySource::GetID(int *id)
{
    if (!m_pImg || m_pImg->key.id == -1 || !id)
        return E_FAIL;
    *id = m_pImg->key.id;
    return S_OK;
}

HRESULT CSmileySource::GetFile(BSTR *path)
{
    if (!m_pImg || !path)
        return E_FAIL;
    *path = SysAllocString(m_pImg->key.path.c_str());
    return *path ? S_OK : E_OUTOFMEMORY;
}

HRESULT CSmileySource::GetFrameCount(int *count)
{
    if (!m_pImg || !count)
        return E_FAIL;
    *count = m_pImg->frameCount;
    return S_OK;
}

HRESULT CSmileySource::GetFrameDelay(int frame, int *delay)
{
    // A single-frame picture has no delays, so it answers E_FAIL rather than indexing an empty
    // vector.
    if (!m_pImg || m_pImg->frameCount == 1 || !delay)
        return E_FAIL;
    if (frame < 0 || frame >= m_pImg->frameCount)
        return E_INVALIDARG;
    *delay = m_pImg->delays[static_cast<size_t>(frame)];
    return S_OK;
}

HRESULT CSmileySource::GetSize(SIZE *size)
{
    if (!m_pImg || !size)
        return E_FAIL;
    *size = m_pImg->frameSize;
    return S_OK;
}

HRESULT CSmileySource::Draw(IRenderTarget *rt, LPCRECT rc, int frame)
{
    if (!m_pImg)
        return E_FAIL;
    if (!rt || !rc || frame < 0 || frame >= m_pImg->frameCount)
        return E_INVALIDARG;
    const CSize &sz = m_pImg->frameSize;
    // For example, frame 2 with 32-pixel-wide frames draws source x from 64 to 96.
    CRect src(frame * sz.cx, 0, (frame + 1) * sz.cx, sz.cy);
    return rt->DrawImage(m_pImg->frames, rc, &src);
}

SStringW CSmileySource::ImageID2Path(UINT)
{
    return SStringW();
}

CSmileySource2::~CSmileySource2() = default;

SStringW CSmileySource2::ImageID2Path(UINT id)
{
    SStringW path;
    // For example, id 7 gives "./gif/7.gif", relative to the working directory.
    path.Format(L"./gif/%d.gif", static_cast<int>(id));
    return path;
}

HRESULT CSmileySource2::LoadFromMemory(const void *data, int size)
{
    if (!data || size <= 0)
        return E_INVALIDARG;
    // Each call makes a new key with a fresh serial, so identical bytes loaded twice are decoded
    // twice and never shared through the cache.
    return LoadByKey(MakeMemoryImageKey(data, size));
}

ISmileySource *CreateSmileySource2()
{
    return new CSmileySource2;
}

SmileyImageKey MakeMemoryImageKey(const void *data, int size)
{
    static uint32_t serial = 0;
    SmileyImageKey key;
    SStringW name;
    name.Format(L"adress：%d，size：%d", static_cast<int>(++serial), size);
    key.path = name;
    // The bytes are copied, so the caller's buffer may be freed after the call.
    if (data && size > 0)
        key.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    return key;
}

#pragma once
// Image sources: what an image object draws from. A source holds at most one decoded
// picture, shared through the image cache; every load ends in LoadByKey.
#include "app/controls/smiley_image.h"
#include "platform/kit/smiley_ctrl.h"

class CSmileySource : public SOUI::ISmileySource {
public:
    CSmileySource() = default;
    CSmileySource(const CSmileySource &) = delete;
    CSmileySource &operator=(const CSmileySource &) = delete;

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Reads an id, a length n and n UTF-16 units of path (little-endian), then loads by
    // path (id -1) or by id. E_FAIL, with nothing loaded, for a stream cut short or a
    // length above 32,767 units.
    HRESULT Stream_Load(IStream *stream) override;
    // Writes the key's id, its path's length in UTF-16 units and the units; not the
    // picture's bytes.
    HRESULT Stream_Save(IStream *stream) override;
    HRESULT LoadFromID(UINT id) override;
    HRESULT LoadFromFile(LPCWSTR path) override;
    HRESULT GetID(int *id) override;
    HRESULT GetFile(BSTR *path) override;
    HRESULT GetFrameCount(int *count) override;
    HRESULT GetFrameDelay(int frame, int *delay) override;
    HRESULT GetSize(SIZE *size) override;
    // E_INVALIDARG, drawing nothing, for a frame number outside the picture.
    HRESULT Draw(SOUI::IRenderTarget *rt, LPCRECT rc, int frame) override;
    virtual ~CSmileySource();
    // The file of a numeric id; empty when ids name no file.
    virtual SStringW ImageID2Path(UINT id);

    // S_OK when the key's picture is held (unchanged when it was already);
    // E_INVALIDARG, holding nothing, when it can't be decoded.
    HRESULT LoadByKey(const SmileyImageKey &key);
    const SmileyImage *GetImage() const { return m_pImg; }

protected:
    void ReleaseImage();

    int m_cRef = 1;
    SmileyImage *m_pImg = nullptr;
};

class CSmileySource2 : public CSmileySource {
public:
    ~CSmileySource2() override;
    // "./gif/%d.gif" in the working directory.
    SStringW ImageID2Path(UINT id) override;
    // A picture from memory (copied into its key). E_INVALIDARG without bytes.
    HRESULT LoadFromMemory(const void *data, int size);
};

// The source factory of every image host here.
SOUI::ISmileySource *CreateSmileySource2();

// The key of a picture in memory: "adress：%d，size：%d" with a serial number unique in
// the process (not the buffer's address, which a later buffer may reuse) and the
// size, holding a copy of the bytes.
SmileyImageKey MakeMemoryImageKey(const void *data, int size);

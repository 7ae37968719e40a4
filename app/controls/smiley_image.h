#pragma once
// Decoded pictures for the rich edit's image objects: a picture is decoded once into
// one strip that holds all its frames, and shared through the process-wide cache by
// every source that shows the same key.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <QImage>

#include "platform/kit/types.h"

// Names a picture: by numeric id, or (id -1) by path; an in-memory picture carries its
// bytes (the key owns them). Identity is id and path only.
struct SmileyImageKey {
    int id = -1;
    std::wstring path;
    std::vector<uint8_t> data;

    bool operator==(const SmileyImageKey &o) const { return id == o.id && path == o.path; }
};

// id when it is not -1; otherwise h = h x 33 + c over the path's UTF-16 units, plus 10000.
uint32_t SmileyImageKeyHash(const SmileyImageKey &key);

struct SmileyImageKeyHasher {
    size_t operator()(const SmileyImageKey &key) const { return SmileyImageKeyHash(key); }
};

// The largest strip of frames a picture may decode into; a picture whose frames would
// not fit keeps only its first frame.
#define SMILEY_MAX_STRIP_BYTES (256ull << 20)
// The longest a frame is shown.
#define SMILEY_MAX_FRAME_DELAY_MS 60000

struct SmileyImage {
    QImage frames;           // premultiplied ARGB; frame i at x = i x frame width
    std::vector<int> delays; // milliseconds per frame; empty for a single frame
    int frameCount = 1;
    SOUI::CSize frameSize;
    SmileyImageKey key; // the identity it was loaded for (its bytes are not kept)
    int references = 0;

    // Decodes the key's bytes, or the file its path names when it has none. False
    // when nothing could be decoded.
    bool Load(const SmileyImageKey &key);
};

// The display time of a frame from the decoder's delay in milliseconds (negative: none
// stored): 10 x max(hundredths, 10), at most SMILEY_MAX_FRAME_DELAY_MS.
int SmileyFrameDelay(int decoderDelayMs);

typedef std::unordered_map<SmileyImageKey, SmileyImage *, SmileyImageKeyHasher> SmileyImageCache;
// Keyed by identity (stored keys carry no bytes); an entry exists exactly while its
// image is held by a source. User-interface thread only.
extern SmileyImageCache g_smileyImageCache;

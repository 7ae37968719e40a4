#pragma once
// Hand-built scientific and CAD files after their published layouts, for the science
// and CAD module tests: FITS units, flow cytometry headers, Blender block chains and
// the text CAD family.
#include "pictures_test_util.h"

#include <string>
#include <vector>

namespace fmttest {

// One 80-character card.
inline std::string fits_card(const std::string &text)
{
    std::string c = text.substr(0, 80);
    c.resize(80, ' ');
    return c;
}

// A "KEYWORD = value" card.
inline std::string fits_kv(const std::string &key, const std::string &value)
{
    std::string k = key;
    k.resize(8, ' ');
    return fits_card(k + "= " + value);
}

// A header of the cards and "END", padded with spaces to whole 2880-byte records;
// extra_cards blank comment cards go before "END".
inline bytes_t fits_header(const std::vector<std::string> &cards, size_t extra_cards = 0)
{
    std::string h;
    for (const std::string &c : cards)
        h += fits_card(c);
    for (size_t i = 0; i < extra_cards; i++)
        h += fits_card("COMMENT filler");
    h += fits_card("END");
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    return bytes_t(h.begin(), h.end());
}

// A unit: the header, then data bytes of the size given padded with zeros to whole
// records.
inline bytes_t fits_unit(const std::vector<std::string> &cards, size_t data, size_t extra_cards = 0)
{
    bytes_t b = fits_header(cards, extra_cards);
    const size_t at = b.size();
    b.resize(at + (data + 2879) / 2880 * 2880, 0);
    for (size_t i = 0; i < data; i++)
        b[at + i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

inline std::vector<std::string> fits_primary_cards(int bitpix, std::vector<uint64_t> axes)
{
    std::vector<std::string> c = {fits_kv("SIMPLE", "T"), fits_kv("BITPIX", std::to_string(bitpix)),
                                  fits_kv("NAXIS", std::to_string(axes.size()))};
    for (size_t i = 0; i < axes.size(); i++)
        c.push_back(fits_kv("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
    return c;
}

inline std::vector<std::string> fits_extension_cards(int bitpix, std::vector<uint64_t> axes)
{
    std::vector<std::string> c = fits_primary_cards(bitpix, axes);
    c[0] = fits_kv("XTENSION", "'IMAGE   '");
    return c;
}

// A Blender scene: the 12-byte header, blocks of the given data lengths, "ENDB".
inline bytes_t blend_file(char pointer, char order, const std::vector<uint32_t> &lengths)
{
    const size_t header = pointer == '-' ? 24 : 20;
    bytes_t b;
    put(b, 0, std::string("BLENDER") + pointer + order + "279");
    auto block = [&](const std::string &code, uint32_t length) {
        const size_t at = b.size();
        put(b, at, code);
        if (order == 'v')
            put_le32(b, at + 4, length);
        else
            put_be32(b, at + 4, length);
        b.resize(at + header + length, 0x5A);
        for (size_t i = at + 8; i < at + header; i++)
            b[i] = 0x11;
    };
    for (size_t i = 0; i < lengths.size(); i++)
        block(i == 0 ? "REND" : "DATA", lengths[i]);
    block("ENDB", 0);
    return b;
}

// A flow cytometry file: header fields (right-aligned in 8 characters), the text
// segment at 58 and data up to the size given.
inline bytes_t fcs_file(const std::vector<uint64_t> &fields, const std::string &text, size_t size)
{
    bytes_t b(size, 0x30);
    put(b, 0, "FCS3.0    ");
    for (size_t i = 0; i < fields.size(); i++) {
        std::string f = std::to_string(fields[i]);
        put(b, 10 + 8 * i, std::string(8 - f.size(), ' ') + f);
    }
    put(b, 58, text);
    return b;
}

// A text CAD file of the family ending with "#END_OF_UGC", lines ending with eol.
// With footers > 1, the footer line stands that many times, the last one at the end
// (the text of one part quoted in another).
inline bytes_t ugc_text(const std::string &head, const std::string &eol, size_t lines = 300, size_t footers = 1)
{
    std::string s = head + " 1234 ABC" + eol;
    for (size_t k = 0; k < footers; k++) {
        for (size_t i = 0; i < lines; i++)
            s += "#LINE " + std::to_string(i) + " value " + std::to_string(i * 37) + eol;
        s += "#END_OF_UGC" + eol;
    }
    return bytes_t(s.begin(), s.end());
}

} // namespace fmttest

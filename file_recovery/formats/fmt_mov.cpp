// Atom-based movies (QuickTime, MP4 and its audio kinds, 3GPP, 3GPP2) and JPEG 2000
// files. The header check walks the first atoms until one tells the kind of file; the
// block check then follows the top-level atoms (a JPEG 2000 file's boxes), so a file
// ends after its last one.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

#define MOV_MOOV_MAX 16777216u
#define MOV_FTYP_MAX 256u

// The types the registration lists (the JPEG 2000 signature box last).
static const char *const mov_signatures[] = {"cmov", "cmvd", "dcom", "free", "ftyp", "jp2h", "mdat", "mdia",
                                             "moov", "PICT", "pnot", "skip", "stbl", "trak", "wide", "jP  "};

// Top-level atoms a movie may hold: the classic list, then the boxes of fragmented and
// segmented ISO files, without which a fragmented movie would end at its first
// fragment and lose its media. An "ftyp" starts the next movie, so it ends this one.
static const char *const mov_top_level[] = {"cmov", "cmvd", "dcom", "free", "jp2h", "mdat", "mdia",
                                            "moov", "PICT", "pnot", "skip", "stbl", "trak", "uuid", "wide",
                                            "moof", "mfra", "sidx", "ssix", "styp", "emsg", "prft", "meta",
                                            "pdin"};

// Boxes that follow a JPEG 2000 file's signature and file type: its header, its
// codestream, intellectual-property rights, XML, vendor data and its information.
// The signature and file type come only first, so they start the next file.
static const char *const jp2_top_level[] = {"jp2h", "jp2c", "jp2i", "xml ", "uuid", "uinf"};

template <size_t N> static bool box_type_in(const uint8_t *type, const char *const (&types)[N])
{
    for (const char *t : types)
        if (memcmp(type, t, 4) == 0)
            return true;
    return false;
}

static bool mov_top_level_type(const uint8_t *type)
{
    return box_type_in(type, mov_top_level);
}

static bool jp2_top_level_type(const uint8_t *type)
{
    return box_type_in(type, jp2_top_level);
}

// Reads the atom header at off: its size (64-bit form when the 32-bit one is 1) and
// header length. false when the header is not inside or its size is too small; a zero
// 32-bit size (to the end of the file) is given as 0.
static bool mov_atom_size(const uint8_t *p, uint64_t available, uint64_t *size, uint32_t *header)
{
    if (available < 8)
        return false;
    const uint32_t size32 = load_be32(p);
    if (size32 == 1) {
        if (available < 16)
            return false;
        *size = load_be64(p + 8);
        *header = 16;
        return *size >= 16;
    }
    *size = size32;
    *header = 8;
    return size32 == 0 || size32 >= 8;
}

enum mov_kind_t { MOV_NONE, MOV_DECIDED, MOV_3G2, MOV_JP2 };

// The kind an "ftyp" atom's major brand tells, *extension set; MOV_NONE to go on.
static mov_kind_t mov_brand(const uint8_t *brand, const char **extension, bool *rename)
{
    *rename = false;
    if (memcmp(brand, "isom", 4) == 0 || memcmp(brand, "mp41", 4) == 0 || memcmp(brand, "mp42", 4) == 0 ||
        memcmp(brand, "mmp4", 4) == 0 || (brand[0] == 'M' && brand[1] == '4' && brand[2] == 'B')) {
        *extension = "mp4";
        return MOV_DECIDED;
    }
    // Sound, and protected sound.
    if (memcmp(brand, "M4A ", 4) == 0) {
        *extension = "m4a";
        return MOV_DECIDED;
    }
    if (brand[0] == 'M' && brand[1] == '4' && brand[2] == 'P') {
        *extension = "m4p";
        return MOV_DECIDED;
    }
    if (brand[0] == '3' && brand[1] == 'g' && brand[2] == 'p') {
        *extension = "3gp";
        return MOV_DECIDED;
    }
    if (brand[0] == '3' && brand[1] == 'g' && brand[2] == '2') {
        *extension = "3g2";
        return MOV_3G2;
    }
    if (memcmp(brand, "jp2 ", 4) == 0) {
        *extension = "jp2";
        return MOV_JP2;
    }
    if (memcmp(brand, "qt  ", 4) == 0) {
        *extension = "mov";
        *rename = true;
        return MOV_DECIDED;
    }
    return MOV_NONE;
}

int header_check_mov(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    if (buffer_size <= 16)
        return 0;
    // An atom of the movie being carved (its "mdat" or "free" at a block start) is no
    // new movie: its chain goes on exactly here. Only an "ftyp", or a JPEG 2000
    // signature (which no file holds past its start), always starts one.
    if (memcmp(buffer + 4, "ftyp", 4) != 0 && memcmp(buffer + 4, "jP  ", 4) != 0 && in_progress->stat != nullptr &&
        in_progress->stat->descriptor == &format_mov &&
        (in_progress->expected_size == in_progress->size || in_progress->blocksize < 16))
        return 0;
    uint64_t offset = 0;
    while (offset < buffer_size - 16u) {
        const uint8_t *atom = buffer + offset;
        uint64_t size = 0;
        uint32_t header = 0;
        if (!mov_atom_size(atom, buffer_size - offset, &size, &header))
            return 0;
        const uint8_t *type = atom + 4;
        // A size of 0 runs to the end of the file: only a movie's media data ends so
        // (a recording cut short). The movie then has no known end.
        if (size == 0) {
            if (memcmp(type, "mdat", 4) != 0)
                return 0;
            format_accept(new_file, "mov");
            new_file->rename = rename_mov;
            return 1;
        }
        // An end that does not pass the start (a 64-bit size near 2^64) would send
        // the walk back for ever.
        if (size > UINT64_MAX - offset)
            return 0;
        const uint64_t end = offset + size;
        const bool small = (end >> 32) == 0;
        const char *extension = nullptr;
        bool rename = false;
        mov_kind_t kind = MOV_NONE;
        if (memcmp(type, "pnot", 4) == 0 || memcmp(type, "wide", 4) == 0) {
            if (size != (memcmp(type, "pnot", 4) == 0 ? 20u : 8u) || !small)
                return 0;
            extension = "mov";
            rename = true;
            kind = MOV_DECIDED;
        } else if (memcmp(type, "moov", 4) == 0) {
            if (size > MOV_MOOV_MAX)
                return 0;
            extension = "mov";
            rename = true;
            kind = MOV_DECIDED;
        } else if (memcmp(type, "ftyp", 4) == 0) {
            if (header != 8 || size < 20 || size % 4 != 0 || size > MOV_FTYP_MAX)
                return 0;
            kind = mov_brand(atom + 8, &extension, &rename);
        } else if (memcmp(type, "mdat", 4) == 0) {
            // The atom type inside XML text.
            if (memcmp(buffer, "der.mdat\x22 anim=\x22", 16) == 0)
                return 0;
            extension = "mov";
            rename = true;
            kind = MOV_DECIDED;
        } else if (!small) {
            return 0;
        }
        switch (kind) {
        case MOV_NONE:
            offset = end;
            continue;
        case MOV_JP2:
        case MOV_3G2:
            // Followed whatever the block size: the walk reads each box's header
            // only where a window holds it.
            format_accept(new_file, extension);
            new_file->expected_size = end;
            new_file->block_check = kind == MOV_JP2 ? block_check_jp2 : block_check_mov;
            new_file->final_check = final_check_expected_size;
            return 1;
        case MOV_DECIDED:
            break;
        }
        const uint32_t blocksize = new_file->blocksize;
        format_accept(new_file, extension);
        if (rename)
            new_file->rename = rename_mov;
        if (blocksize >= 16) {
            new_file->expected_size = end;
            new_file->block_check = block_check_mov;
            new_file->final_check = final_check_expected_size;
        }
        return 1;
    }
    return 0;
}

// The walk of a file's top-level atoms (boxes) from the cursor: known ones are passed
// by their size; the first unknown one ends the file. A size of 0 (to the end of the
// file) in the atom to_end names leaves the file without a known end. While the walk
// goes on, what lies before the next atom is the file's (media data, a cover picture
// in the movie's metadata) and starts nothing.
static int mov_walk(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file,
                    bool (*top_level)(const uint8_t *type), bool (*to_end)(const uint8_t *type))
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &cursor = file->expected_size;
    walk_holds_nothing(file);
    if (w.before(cursor))
        return DC_CONTINUE;
    walk_holds_to(file, cursor, walk_trial_takes);
    while (w.holds(cursor, 8)) {
        const uint8_t *atom = w.at(cursor);
        if (load_be32(atom) == 1 && !w.holds(cursor, 16))
            return DC_CONTINUE;
        uint64_t size = 0;
        uint32_t header = 0;
        if (!mov_atom_size(atom, 16, &size, &header))
            return DC_STOP;
        if (size == 0) {
            // Media data (a codestream) to the end of the file: what an interrupted
            // recording leaves, or a writer that did not go back for the length. The
            // end is unknown, so the file runs to the next header.
            if (!to_end(atom + 4))
                return DC_STOP;
            walk_holds_nothing(file);
            file->expected_size = 0;
            file->block_check = nullptr;
            file->final_check = nullptr;
            return DC_CONTINUE;
        }
        if (!top_level(atom + 4)) {
            walk_holds_nothing(file);
            if (load_u32(atom + 4) != 0)
                log_message(LOG_LEVEL_WARNING, "file_mov: unknown atom 0x%02x%02x%02x%02x at %llu\n", atom[4], atom[5],
                            atom[6], atom[7], static_cast<unsigned long long>(cursor));
            return DC_STOP;
        }
        if (!cursor_advance(&cursor, size)) {
            walk_holds_nothing(file);
            return DC_STOP;
        }
        walk_holds_to(file, cursor, walk_trial_takes);
    }
    return DC_CONTINUE;
}

static bool mov_media_data(const uint8_t *type)
{
    return memcmp(type, "mdat", 4) == 0;
}

int block_check_mov(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return mov_walk(buffer, buffer_size, file, mov_top_level_type, mov_media_data);
}

// Any box of a JPEG 2000 file may be its last one and run to the end.
int block_check_jp2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return mov_walk(buffer, buffer_size, file, jp2_top_level_type, jp2_top_level_type);
}

void rename_mov(const char *path)
{
    uint8_t head[512];
    if (video_written_head(path, head, sizeof(head)) < 8)
        return;
    rename_file_with_text(path, reinterpret_cast<const char *>(head + 4), 4, 0, nullptr, 1, 0);
}

void register_signatures_mov(format_stat_t *stat)
{
    for (const char *type : mov_signatures)
        register_signature(4, type, 4, header_check_mov, stat);
}

const format_desc_t format_mov = {
    "mov",
    "mov/mp4/3gp/3g2/jp2",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mov};

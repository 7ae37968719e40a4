#pragma once
// The CAD drawing and 3D model modules: their checks, and what several of them share.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

#define CAD_HEADER_CHECK(name)                                                                                     \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                       \
                            const carved_file_t *in_progress, carved_file_t *new_file)
CAD_HEADER_CHECK(blend);
CAD_HEADER_CHECK(stl);
CAD_HEADER_CHECK(asm);
CAD_HEADER_CHECK(drw);
CAD_HEADER_CHECK(frm);
CAD_HEADER_CHECK(prt);
CAD_HEADER_CHECK(tph);
CAD_HEADER_CHECK(mfg);
CAD_HEADER_CHECK(catdrawing);
CAD_HEADER_CHECK(skd);
CAD_HEADER_CHECK(skp);
CAD_HEADER_CHECK(lxo);
CAD_HEADER_CHECK(mb);
CAD_HEADER_CHECK(mp);
CAD_HEADER_CHECK(dxf);
CAD_HEADER_CHECK(dwg);
CAD_HEADER_CHECK(mcd);
CAD_HEADER_CHECK(plt);
CAD_HEADER_CHECK(amd);
CAD_HEADER_CHECK(amt);
CAD_HEADER_CHECK(mk5);
CAD_HEADER_CHECK(3dm);
CAD_HEADER_CHECK(binvox);
CAD_HEADER_CHECK(z2d);
CAD_HEADER_CHECK(cdt);
CAD_HEADER_CHECK(freeway);
#undef CAD_HEADER_CHECK

// Blender scenes: the chain of file blocks to the "ENDB" block, by pointer size
// (4 or 8 bytes) and byte order; the record's expected size is the next block.
int block_check_blend_4le(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_blend_8le(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_blend_4be(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_blend_8be(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

// The text CAD files of one family, which end with "#END_OF_UGC" and its line end:
// accepted with the kind given when the n bytes after the signature are printable
// (n = 0: no such test).
int proe_accept(const uint8_t *buffer, uint32_t buffer_size, uint32_t signature_length, uint32_t printable,
                carved_file_t *new_file, const char *extension);
int block_check_proe(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
void final_check_proe(carved_file_t *file);

// Drawing exchange files end with the "EOF" line after a "0" group code. In bytes
// [first, size), the "EOF" at index at: the index past it and its line end when it
// is such a line (the group code line starting after index first), else 0.
uint64_t dxf_eof_line_end(const uint8_t *bytes, uint64_t first, uint64_t size, uint64_t at);
int block_check_dxf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
void final_check_dxf(carved_file_t *file);

#pragma once
// The partition records the partition-list and table tests build: an Intel entry
// (arch_i386 is the real record or its stand-in, by test program) of a given place,
// status and type byte.
#include "file_recovery/partition/part_list.h"

extern const part_table_t arch_i386;

inline part_rec_t *rec(uint64_t offset, uint64_t size, uint32_t status = STATUS_PRIM, uint32_t i386 = 0x83)
{
    part_rec_t *p = new_partition(&arch_i386);
    p->part_offset = offset;
    p->part_size = size;
    p->status = status;
    p->part_type_i386 = i386;
    return p;
}

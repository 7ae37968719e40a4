#pragma once
// The partition-table records by their names, for the test programs of the folders
// below tables/ (partition, fs), which may not link the real ones: each stand-in has
// the real record's name, option name (the identity the type predicates go by) and
// legend, and None has the type-code operations a partition line uses. None of them
// reads a table: a test that does belongs under tests/file_recovery/tables or above,
// whose programs link the real records (file_recovery/tables/part_tables.h).
#include "file_recovery/partition/partition.h"

extern const part_table_t arch_none;
extern const part_table_t arch_i386;
extern const part_table_t arch_gpt;
extern const part_table_t arch_mac;
extern const part_table_t arch_sun;
extern const part_table_t arch_humax;
extern const part_table_t arch_xbox;

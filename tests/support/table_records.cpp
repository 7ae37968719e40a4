/*
 * Defines the seven partition-table records by name, option name and legend. Only None also
 * carries operations, which report a partition's upart_type as its code and the fs_types name for
 * that code.
 */
#include "support/table_records.h"

#include "file_recovery/partition/fs_types.h"

namespace {

uint32_t none_type_code(const part_rec_t *partition)
{
    return partition->upart_type;
}

const char *none_type_name(const part_rec_t *partition)
{
    return fs_type_name(partition->upart_type);
}

constexpr part_table_t record(const char *name, const char *option_name, const char *legend)
{
    // Value-initialised, so every field not set here stays null or zero.
    part_table_t table{};
    table.name = name;
    table.option_name = option_name;
    table.legend = legend;
    return table;
}

constexpr part_table_t none_record()
{
    part_table_t table = record("None", "partition_none", nullptr);
    table.get_type_code = none_type_code;
    table.type_name = none_type_name;
    return table;
}

// The legend shared by the five records below, which lists only P and D.
constexpr const char *kPrimaryLegend = "                P=Primary  D=Deleted";

} // namespace

const part_table_t arch_none = none_record();
const part_table_t arch_i386 =
    record("Intel", "partition_i386", "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted");
const part_table_t arch_gpt = record("EFI GPT", "partition_gpt", kPrimaryLegend);
const part_table_t arch_mac = record("Mac", "partition_mac", kPrimaryLegend);
const part_table_t arch_sun = record("Sun", "partition_sun", kPrimaryLegend);
const part_table_t arch_humax = record("Humax", "partition_humax", kPrimaryLegend);
const part_table_t arch_xbox = record("XBox", "partition_xbox", kPrimaryLegend);

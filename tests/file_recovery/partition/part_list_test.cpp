/*
 * Tests the partition list and the checks that run on records. Lists are built by sorted
 * insertion, which merges duplicates into an existing entry, by forced ordering on superblock
 * offset, by sorting a hand-made chain, and by linking a batch of records at once. The batch
 * result must match one-by-one insertion. The `records` helper flattens every list for comparison
 * and checks its back links as it goes. The later tests cover the NTFS, exFAT and Linux
 * predicates, GUID order and the filesystem-name table.
 */
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/partition/part_predicates.h"
#include "file_recovery/partition/part_test_util.h"
#include "support/table_records.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

namespace {

// Returns the records in list order and checks at each node that `prev` is the node before it,
// with null for the first. A null list gives an empty vector.
std::vector<part_rec_t *> records(const part_node_t *list)
{
    std::vector<part_rec_t *> out;
    const part_node_t *prev = nullptr;
    for (const part_node_t *n = list; n != nullptr; prev = n, n = n->next) {
        EXPECT_EQ(prev, n->prev); // the back links agree
        out.push_back(n->part);
    }
    return out;
}

TEST(PartitionRecord, ResetKeepsOffsetAndHumaxType)
{
    // After the reset, the offset and Humax type survive, while the size, superblock offset,
    // labels and recognised type are cleared. The Mac and Sun type fields get the fixed values
    // checked below.
    part_rec_t *p = rec(4096, 8192);
    p->part_type_humax = 1;
    p->upart_type = UP_NTFS;
    strcpy(p->fs_label, "x");
    p->sb_offset = 77;
    reset_partition(p, &arch_none);
    EXPECT_EQ(4096u, p->part_offset);
    EXPECT_EQ(1u, p->part_type_humax);
    EXPECT_EQ(0u, p->part_size);
    EXPECT_EQ(0u, p->sb_offset);
    EXPECT_EQ(8u, p->part_type_mac);
    EXPECT_EQ(255u, p->part_type_sun);
    EXPECT_EQ(PART_ORDER_NONE, p->order);
    EXPECT_EQ(UP_UNK, p->upart_type);
    EXPECT_STREQ("", p->fs_label);
    EXPECT_EQ(&arch_none, p->arch);
    free(p);
}

TEST(PartitionList, SortedInsertionAndMerge)
{
    // Starts at -1 so the first check shows that insertion wrote 0 rather than leaving the value
    // alone.
    int merged = -1;
    part_node_t *list = nullptr;
    part_rec_t *b = rec(2048, 100, STATUS_DELETED);
    part_rec_t *a = rec(1024, 100);
    part_rec_t *c = rec(2048, 200);
    list = insert_partition_sorted(list, b, 0, &merged);
    list = insert_partition_sorted(list, c, 0, &merged);
    // Inserted as b, c, a but listed a, b, c: by offset first, then at 2048 by size, with 100
    // before 200. b and c differ in size, so they stay apart.
    list = insert_partition_sorted(list, a, 0, &merged);
    EXPECT_EQ(0, merged);
    EXPECT_EQ((std::vector<part_rec_t *>{a, b, c}), records(list));

    // Equal place, size and table types onto a Deleted entry: merged, status taken.
    part_rec_t *same = rec(2048, 100, STATUS_LOG);
    // `b` takes the merged record's status and the list keeps its three nodes. `same` is never
    // linked, so the test frees it itself.
    list = insert_partition_sorted(list, same, 0, &merged);
    EXPECT_EQ(1, merged);
    EXPECT_EQ(STATUS_LOG, b->status);
    EXPECT_EQ(3u, records(list).size());
    free(same);

    // A recognised type onto an unrecognised entry is a different partition...
    part_rec_t *typed = rec(2048, 100);
    typed->upart_type = UP_EXT4;
    list = insert_partition_sorted(list, typed, 0, &merged);
    EXPECT_EQ(0, merged);
    // ...and so is another Intel type byte; both go before the entry they tie with.
    part_rec_t *other = rec(2048, 100, STATUS_PRIM, 0x07);
    list = insert_partition_sorted(list, other, 0, &merged);
    EXPECT_EQ(0, merged);
    // Three entries tie at 2048/100, and each new one went in front. `other`, inserted last, comes
    // first and `b`, inserted first, comes last.
    EXPECT_EQ((std::vector<part_rec_t *>{a, other, typed, b, c}), records(list));
    // No record is freed one by one here: `free_partition_list` gets the whole list. Compare
    // `free_part_nodes` below, which is used on a list that shares its records.
    free_partition_list(list);
}

TEST(PartitionList, ForcedOrderBySuperblockOffset)
{
    // All three records share an offset and size, so only the superblock offset decides the order
    // under force.
    part_rec_t *r1 = rec(0, 100);
    part_rec_t *r2 = rec(0, 100);
    part_rec_t *r3 = rec(0, 100);
    r1->sb_offset = 512;
    r2->sb_offset = 0;
    r3->sb_offset = 512;
    part_node_t *list = nullptr;
    for (part_rec_t *r : {r1, r2, r3})
        list = insert_partition_sorted(list, r, 1, nullptr);
    EXPECT_EQ((std::vector<part_rec_t *>{r2, r1, r3}), records(list)); // ties keep insertion order
    free_partition_list(list);
}

TEST(PartitionList, SortMergesAndKeptDropsDeleted)
{
    // An unsorted chain with a duplicate.
    part_rec_t *x = rec(3000, 10);
    part_rec_t *y = rec(1000, 10, STATUS_DELETED);
    part_rec_t *z = rec(1000, 10, STATUS_PRIM);
    part_node_t *nx = new_part_node(x), *ny = new_part_node(y), *nz = new_part_node(z);
    // Linked by hand in both directions, because `records` checks the back links of what the sort
    // returns.
    nx->next = ny, ny->prev = nx, ny->next = nz, nz->prev = ny;
    part_node_t *sorted = sort_partition_list(nx); // z merges into y and is freed
    ASSERT_EQ((std::vector<part_rec_t *>{y, x}), records(sorted));
    EXPECT_EQ(STATUS_PRIM, y->status);
    y->status = STATUS_DELETED;
    // The result of `sort_kept_partitions` holds the same record `x` as `sorted`, which is why
    // only its nodes are freed. The shared records go with `free_partition_list`.
    part_node_t *kept = sort_kept_partitions(sorted);
    EXPECT_EQ((std::vector<part_rec_t *>{x}), records(kept));
    free_part_nodes(kept);
    free_partition_list(sorted);
}

// Linking gathered records at once gives the list that inserting them one by one gives,
// merges and statuses included, in any order: rising, falling and shuffled records with
// equal places, sizes, types and superblock offsets.
TEST(PartitionList, ListFromRecordsIsTheOneByOneList)
{
    using entry_t = std::tuple<uint32_t, uint64_t, uint64_t, uint64_t, uint32_t, uint32_t>;
    // Compares fields rather than pointers, because the two lists hold separate copies of each
    // record.
    auto entries = [](const part_node_t *list) {
        std::vector<entry_t> out;
        for (const part_rec_t *r : records(list))
            out.emplace_back(r->order, r->part_offset, r->part_size, r->sb_offset, r->part_type_i386, r->status);
        return out;
    };
    // A fixed seed makes every run build the same 400 records.
    std::mt19937 random(7);
    for (int force : {0, 1}) {
        for (const char *order : {"rising", "falling", "shuffled"}) {
            SCOPED_TRACE(std::string(order) + (force ? " forced" : ""));
            std::vector<part_rec_t *> one, batch;
            for (uint32_t i = 0; i < 400; i++) {
                // "rising" gives three records per place (i / 3), "falling" mirrors it, and
                // "shuffled" draws from only 40 places, so ties and merges are frequent.
                const uint64_t place = std::string(order) == "rising"    ? i / 3
                                       : std::string(order) == "falling" ? 400 - i / 3
                                                                         : random() % 40;
                part_rec_t *r = rec(place * 512, 512 * (1 + random() % 2),
                                    random() % 3 == 0 ? STATUS_DELETED : STATUS_PRIM, random() % 4 == 0 ? 0x07 : 0x83);
                r->sb_offset = random() % 2 * 512;
                // Storing the insertion index in `order` puts it in every entry. If the two builds
                // kept different records out of a merge, the entries would differ.
                r->order = i;
                // Made with `new_partition` and then copied field by field, so each batch record
                // is its own allocation with the same values.
                part_rec_t *copy = new_partition(r->arch);
                *copy = *r;
                one.push_back(r);
                batch.push_back(copy);
            }
            part_node_t *expected = nullptr;
            for (part_rec_t *r : one) {
                int merged = 0;
                // Without force, a merged record is left unlinked and freed here. With force,
                // `merged` stays 0 and nothing is freed.
                expected = insert_partition_sorted(expected, r, force, force ? nullptr : &merged);
                if (merged)
                    free(r);
            }
            part_node_t *got = partition_list_from(batch.data(), batch.size(), force, 1);
            EXPECT_EQ(entries(expected), entries(got));
            if (force == 0) {
                // A shorter list proves the unforced runs really merged records, so that path was
                // compared too.
                EXPECT_LT(entries(got).size(), batch.size()); // some did merge
            }
            free_partition_list(expected);
            free_partition_list(got);
        }
    }
    // An empty batch gives a null list.
    EXPECT_EQ(nullptr, partition_list_from(nullptr, 0, 0, 1));
}

TEST(PartitionPredicates, NtfsExfatLinuxAndGuids)
{
    struct {
        const part_table_t *arch;
        uint32_t i386;
        uint32_t upart;
        int ntfs_type;
        int exfat;
    } cases[] = {
        {&arch_i386, 0x07, UP_UNK, 1, 1},  {&arch_i386, 0x17, UP_NTFS, 1, 1},
        {&arch_i386, 0x07, UP_EXFAT, 0, 1}, {&arch_i386, 0x0C, UP_NTFS, 0, 0},
        {&arch_none, 0x07, UP_UNK, 0, 0},  {&arch_none, 0, UP_EXFAT, 0, 1},
    };
    // Row by row: Intel 0x07 with an unknown or NTFS type counts as NTFS, but not once the record
    // is recognised as exFAT, and 0x0C does not count. A None record is never NTFS and is exFAT
    // only by its recognised type.
    for (auto &c : cases) {
        part_rec_t p{};
        reset_partition(&p, c.arch);
        p.part_type_i386 = c.i386;
        p.upart_type = c.upart;
        EXPECT_EQ(c.ntfs_type, is_ntfs_type(&p)) << c.arch->name << " " << c.i386;
        EXPECT_EQ(c.exfat, is_exfat_partition(&p)) << c.arch->name << " " << c.i386;
    }
    part_rec_t p{};
    // The Sun type field counts as a Linux code, while on a GPT record the Intel byte 0x83 does
    // not. The field that is read depends on the record's table.
    reset_partition(&p, &arch_sun);
    p.part_type_sun = 0x83;
    EXPECT_EQ(1, is_linux_type_code(&p));
    reset_partition(&p, &arch_gpt);
    p.part_type_i386 = 0x83;
    EXPECT_EQ(0, is_linux_type_code(&p));
    EXPECT_EQ(0, is_linux_partition(&p));
    // Recognised Linux filesystems make the record a Linux partition, and swap (checked next) does
    // not.
    for (uint32_t t : std::initializer_list<uint32_t>{UP_CRAMFS, UP_EXT3, UP_JFS, UP_RFS4, UP_XFS2}) {
        p.upart_type = t;
        EXPECT_EQ(1, is_linux_partition(&p)) << t;
    }
    p.upart_type = UP_LINSWAP;
    EXPECT_EQ(0, is_linux_partition(&p));

    guid_t g1{}, g2{};
    EXPECT_EQ(0, guid_compare(&g1, &g2));
    g1.bytes[15] = 0x80;
    g2.bytes[15] = 0x7F;
    EXPECT_EQ(1, guid_compare(&g1, &g2)); // bytes compare unsigned
    EXPECT_EQ(-1, guid_compare(&g2, &g1));
}

TEST(FileSystemTypes, NamesByCode)
{
    int rows = 0;
    for (const fs_type_name_t *r = fs_type_names; r->name != nullptr; r++)
        rows++;
    // The table ends at the first row with a null name.
    EXPECT_EQ(50, rows); // codes 0 to 51 but the two without a name
    EXPECT_STREQ("Unknown", fs_type_name(0));
    EXPECT_STREQ("exFAT", fs_type_name(4));
    EXPECT_STREQ("Linux SWAP 2", fs_type_name(25));
    EXPECT_STREQ("OS2 Multiboot", fs_type_name(34));
    EXPECT_STREQ("ZFS", fs_type_name(51));
    // Codes 8 and 12 have no name, and 52 is past the table. All three give null rather than a
    // string.
    EXPECT_EQ(nullptr, fs_type_name(8));
    EXPECT_EQ(nullptr, fs_type_name(12));
    EXPECT_EQ(nullptr, fs_type_name(52));
}

} // namespace

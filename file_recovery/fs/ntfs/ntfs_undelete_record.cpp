// One record of the master file table decoded for the undelete scan: its names with
// their parent paths and its data streams with their runs.
#include "file_recovery/fs/ntfs/ntfs_undelete.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/time_util.h"
#include "file_recovery/fs/safe_path.h"

// A record size the library accepted, within what NTFS allows.
static bool record_size_sound(const ntfs_volume *vol)
{
    // read_record checks this before it allocates mft_record_size bytes and reads a raw record
    // into them, so the buffer size comes from a value within NTFS_MFT_RECORD_MIN and
    // NTFS_MFT_RECORD_MAX.
    return vol->mft_record_size >= NTFS_MFT_RECORD_MIN && vol->mft_record_size <= NTFS_MFT_RECORD_MAX;
}

// value_offset is counted in bytes from the start of the attribute's own header, so the returned
// pointer lies inside the record buffer that holds the attribute.
static const uint8_t *resident_value(const ATTR_RECORD *attr)
{
    return reinterpret_cast<const uint8_t *>(attr) + le16_to_cpu(attr->value_offset);
}

// Reads the little-endian 64-bit NTFS time at byte offset at of an attribute value and converts it
// with ntfs_time_to_unix.
static int64_t value_time(const uint8_t *value, uint32_t at)
{
    return ntfs_time_to_unix(le64_at(value, at));
}

// Returns nullptr only when the record size is out of range or the raw read fails. Failures to
// decode names or streams are only logged, and the partly filled record is still returned. The
// caller releases it with free_deleted_record.
deleted_record_t *read_record(ntfs_volume *vol, uint64_t mft_number)
{
    if (!record_size_sound(vol))
        return nullptr;
    deleted_record_t *record = static_cast<deleted_record_t *>(zalloc_or_die(sizeof(deleted_record_t)));
    record->inode = mft_number;
    // Both lists are set up before the read, so free_deleted_record can walk them on the failure
    // path just below.
    list_init(&record->names);
    list_init(&record->streams);
    record->record = static_cast<uint8_t *>(zalloc_or_die(vol->mft_record_size));
    if (ntfs_read_raw_record(vol, mft_number, record->record) != 0) {
        log_message(LOG_LEVEL_ERROR, "ERROR: Couldn't read MFT Record %lld.\n", static_cast<long long>(mft_number));
        free_deleted_record(record);
        return nullptr;
    }
    MFT_RECORD *mrec = reinterpret_cast<MFT_RECORD *>(record->record);
    record->in_use = (mrec->flags & MFT_RECORD_IN_USE) != 0;

    ATTR_RECORD *si = ntfs_attr_first_of_type(AT_STANDARD_INFORMATION, mrec);
    ATTR_RECORD *al = ntfs_attr_first_of_type(AT_ATTRIBUTE_LIST, mrec);
    ATTR_RECORD *ir = ntfs_attr_first_of_type(AT_INDEX_ROOT, mrec);
    log_message(LOG_LEVEL_DETAIL, "Attributes present: %s %s %s.\n", si != nullptr ? "0x10" : "",
                al != nullptr ? "0x20" : "", ir != nullptr ? "0x90" : "");
    if (si != nullptr)
        record->date = value_time(resident_value(si), 8);
    // True when an attribute list is present or no standard information was found. Only a record
    // with 0x10 and without 0x20 is left false.
    record->attr_list = al != nullptr || si == nullptr;
    // The directory test is the presence of an index root, not the header's directory flag that
    // get_parent_name checks on parent records.
    record->directory = ir != nullptr;

    // Names come before streams. Both calls raise largest_size and preferred fields but do not
    // depend on each other.
    if (get_filenames(record, vol) < 0)
        log_message(LOG_LEVEL_ERROR, "ERROR: Couldn't get filenames.\n");
    if (get_data(record, vol) < 0)
        log_message(LOG_LEVEL_ERROR, "ERROR: Couldn't get data streams.\n");
    return record;
}

// Returns the number of names found, or -1 without a search context. Each value is read at fixed
// offsets: parent reference at 0, four times from 8 to 32, allocated and data sizes at 40 and 48,
// flags at 56, the name length in UTF-16 units at 64, the namespace at 65 and the name at 66.
int get_filenames(deleted_record_t *record, ntfs_volume *vol)
{
    ntfs_attr_search_ctx *ctx = ntfs_attr_get_search_ctx(nullptr, reinterpret_cast<MFT_RECORD *>(record->record));
    if (ctx == nullptr)
        return -1;
    int count = 0;
    // Starts above every namespace a name can carry here, so the first name becomes preferred. A
    // later name replaces it only with a strictly lower namespace: namespaces 2 then 1 make the
    // second preferred, and two names with 1 keep the first.
    int best_space = 4;
    ATTR_RECORD *attr;
    while ((attr = ntfs_attr_next_of_type(AT_FILE_NAME, ctx)) != nullptr) {
        const uint8_t *v = resident_value(attr);
        deleted_name_t *name = static_cast<deleted_name_t *>(zalloc_or_die(sizeof(deleted_name_t)));
        name->parent_mref = le64_at(v, 0);
        name->date_c = value_time(v, 8);
        name->date_m = value_time(v, 16);
        name->date_r = value_time(v, 24);
        name->date_a = value_time(v, 32);
        name->size_alloc = le64_at(v, 40);
        name->size_data = le64_at(v, 48);
        name->flags = le32_at(v, 56);
        name->uname_len = v[64];
        name->name_space = v[65];
        // uname points into record->record and is not copied, so it is valid only until
        // free_deleted_record frees that buffer.
        name->uname = v + 66;
        name->name = dup_string(ntfs_name_to_utf8(name->uname, name->uname_len).c_str());
        get_parent_name(name, vol);
        list_append(&name->list, &record->names);
        count++;

        // preferred_name and preferred_parent alias this name's own strings. They are freed only
        // through the names list, never on their own.
        if (name->name_space < best_space) {
            best_space = name->name_space;
            record->preferred_name = name->name;
            record->preferred_parent = name->parent_name;
        }
        // largest_size ends as the maximum of every name's allocated and data size and of every
        // stream's data and initialised size, the latter added by get_data.
        if (name->size_alloc > record->largest_size)
            record->largest_size = name->size_alloc;
        if (name->size_data > record->largest_size)
            record->largest_size = name->size_data;
    }
    ntfs_attr_put_search_ctx(ctx);
    log_message(LOG_LEVEL_DETAIL, "File has %d names.\n", count);
    return count;
}

// Returns the first file name whose namespace equals name_space. If none matches, it returns the
// one with the lowest namespace, the earliest on ties. For example, a wanted 1 against names with
// 3 and 2 gives the 2. Returns nullptr when there is no context or no file name. The result points
// into record, not into the released context.
ATTR_RECORD *parent_name_attr(MFT_RECORD *record, uint8_t name_space)
{
    ntfs_attr_search_ctx *ctx = ntfs_attr_get_search_ctx(nullptr, record);
    if (ctx == nullptr) {
        log_message(LOG_LEVEL_ERROR, "ERROR: Couldn't create a search context.\n");
        return nullptr;
    }
    ATTR_RECORD *lowest = nullptr;
    ATTR_RECORD *attr;
    while ((attr = ntfs_attr_next_of_type(AT_FILE_NAME, ctx)) != nullptr) {
        uint8_t space = resident_value(attr)[65];
        if (space == name_space) {
            lowest = attr;
            break;
        }
        if (lowest == nullptr || space < resident_value(lowest)[65])
            lowest = attr;
    }
    ntfs_attr_put_search_ctx(ctx);
    return lowest;
}

// The parent path of a name: the folders' names from the root down ("/a/b"), "" for a
// name in the root (the root's record is the root, whatever its own name), each name
// made one safe component. The walk stops at a record that isn't a folder, a folder
// made after the name (its record was reused; never the root's), a record already seen
// (a loop) and after NTFS_PARENT_DEPTH_MAX folders; what was built by then stays
// (without the leading "/", so the name's parent is unknown).
void get_parent_name(deleted_name_t *name, ntfs_volume *vol)
{
    // One buffer serves every ancestor. The chosen name is read fully before the next iteration
    // overwrites the buffer.
    uint8_t *buffer = static_cast<uint8_t *>(zalloc_or_die(vol->mft_record_size));
    MFT_RECORD *rec = reinterpret_cast<MFT_RECORD *>(buffer);
    std::vector<uint64_t> seen;
    std::string path;
    bool have_path = false;
    // MREF keeps only the record number. Reuse of a record is caught by the creation-time test
    // below, not by a sequence number.
    uint64_t parent = MREF(name->parent_mref);
    // Each iteration pushes exactly one record number, so seen is also the depth count, and at
    // most NTFS_PARENT_DEPTH_MAX records are read.
    while (seen.size() < NTFS_PARENT_DEPTH_MAX) {
        bool looped = false;
        for (uint64_t s : seen)
            looped = looped || s == parent;
        if (looped)
            break;
        seen.push_back(parent);
        if (ntfs_read_raw_record(vol, parent, buffer) != 0) {
            log_message(LOG_LEVEL_ERROR, "ERROR: Couldn't read MFT Record %lld.\n", static_cast<long long>(parent));
            break;
        }
        if ((rec->flags & MFT_RECORD_IS_DIRECTORY) == 0)
            break;
        // For a name in /a/b, the walk builds "b", then "a/b", then "/a/b" at the root. A name
        // directly in the root meets the root first with no path, so parent_name becomes "" rather
        // than nullptr.
        if (parent == FILE_root) {
            path = have_path ? "/" + path : "";
            have_path = true;
            break;
        }
        ATTR_RECORD *first = ntfs_attr_first_of_type(AT_FILE_NAME, rec);
        // A folder whose first file name was created after the name's own creation time stops the
        // walk. The root is checked before this test and so is never rejected by it.
        if (first == nullptr || value_time(resident_value(first), 8) > name->date_c)
            break;
        ATTR_RECORD *chosen = parent_name_attr(rec, name->name_space);
        if (chosen == nullptr)
            break;
        const uint8_t *v = resident_value(chosen);
        // A folder's name from the disk is one component, whatever it holds.
        const std::string folder = safe_name_component(ntfs_name_to_utf8(v + 66, v[64]));
        path = have_path ? folder + "/" + path : folder;
        have_path = true;
        // The next parent comes from the chosen name's reference. A record that names itself as
        // parent ends the walk.
        uint64_t next = MREF(le64_at(v, 0));
        if (next == parent)
            break;
        parent = next;
    }
    free(buffer);
    // nullptr when nothing was built, for example when the first parent is unreadable or is not a
    // folder.
    name->parent_name = have_path ? dup_string(path.c_str()) : nullptr;
}

// Mapped runs must lie inside the volume; a runlist that maps more clusters than the
// volume has is not believed at all.
static void check_runs(deleted_stream_t *stream, const ntfs_volume *vol)
{
    // Negative lengths force mapped past nr_clusters, so the whole list is dropped. Runs with a
    // negative lcn are neither checked nor counted. Comparing length with nr_clusters - lcn avoids
    // computing lcn + length. With 1000 clusters, a run at 990 of length 20 sets runs_outside but
    // is kept.
    int64_t mapped = 0;
    for (const runlist_element *rl = stream->runlist; rl->length != 0; rl++) {
        if (rl->length < 0) {
            mapped = vol->nr_clusters + 1;
            break;
        }
        if (rl->lcn < 0)
            continue;
        if (rl->lcn >= vol->nr_clusters || rl->length > vol->nr_clusters - rl->lcn)
            stream->runs_outside = true;
        mapped += rl->length;
        if (mapped > vol->nr_clusters)
            break;
    }
    if (mapped > vol->nr_clusters) {
        log_message(LOG_LEVEL_DETAIL, "The data runs map more clusters than the volume holds.\n");
        free(stream->runlist);
        stream->runlist = nullptr;
    }
}

// Each $DATA attribute becomes one stream, appended even when its runs cannot be decoded.
// name_offset, like value_offset, counts from the attribute header. Returns the number of streams,
// or -1 without a context.
int get_data(deleted_record_t *record, ntfs_volume *vol)
{
    ntfs_attr_search_ctx *ctx = ntfs_attr_get_search_ctx(nullptr, reinterpret_cast<MFT_RECORD *>(record->record));
    if (ctx == nullptr)
        return -1;
    int count = 0;
    ATTR_RECORD *attr;
    while ((attr = ntfs_attr_next_of_type(AT_DATA, ctx)) != nullptr) {
        deleted_stream_t *stream = static_cast<deleted_stream_t *>(zalloc_or_die(sizeof(deleted_stream_t)));
        const uint8_t *a = reinterpret_cast<const uint8_t *>(attr);
        if (attr->name_length != 0) {
            stream->uname = a + le16_to_cpu(attr->name_offset);
            stream->uname_len = attr->name_length;
            stream->name = dup_string(ntfs_name_to_utf8(stream->uname, stream->uname_len).c_str());
        }
        stream->resident = attr->non_resident == 0;
        stream->compressed = (attr->flags & ATTR_IS_COMPRESSED) != 0;
        stream->encrypted = (attr->flags & ATTR_IS_ENCRYPTED) != 0;
        if (stream->resident) {
            stream->size_data = le32_to_cpu(attr->value_length);
            stream->size_alloc = stream->size_data;
            stream->size_init = stream->size_data;
            // data, like uname, points into record->record and is never freed on its own.
            stream->data = resident_value(attr);
        } else {
            stream->size_alloc = le64_at(a, 40);
            stream->size_data = le64_at(a, 48);
            stream->size_init = le64_at(a, 56);
            // Offset 24 holds the highest VCN, so a last VCN of 9 gives 10 clusters.
            stream->size_vcn = le64_at(a, 24) + 1;
            stream->runlist = ntfs_mapping_pairs_decompress(vol, attr, nullptr);
            if (stream->runlist == nullptr)
                log_message(LOG_LEVEL_DETAIL, "Couldn't decompress the data runs.\n");
            else
                check_runs(stream, vol);
        }
        list_append(&stream->list, &record->streams);
        count++;
        if (stream->size_data > record->largest_size)
            record->largest_size = stream->size_data;
        if (stream->size_init > record->largest_size)
            record->largest_size = stream->size_init;
    }
    ntfs_attr_put_search_ctx(ctx);
    log_message(LOG_LEVEL_DETAIL, "File has %d data streams.\n", count);
    return count;
}

// A null record is ignored. Names and streams go first; the raw record buffer goes last, since
// uname, data and the preferred pointers refer into buffers or strings owned elsewhere.
void free_deleted_record(deleted_record_t *record)
{
    if (record == nullptr)
        return;
    list_for_each_safe(node, next, &record->names)
    {
        deleted_name_t *name = DELETED_NAME(node);
        list_unlink(node);
        free(name->name);
        free(name->parent_name);
        free(name);
    }
    list_for_each_safe(node, next, &record->streams)
    {
        deleted_stream_t *stream = DELETED_STREAM(node);
        list_unlink(node);
        free(stream->name);
        free(stream->runlist);
        free(stream);
    }
    free(record->record);
    free(record);
}

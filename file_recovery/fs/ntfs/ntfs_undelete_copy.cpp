// Copies of a record's data by record number, into files under the context's output
// folder (export) or into a caller's buffer (preview). A deleted record is copied from
// its runs, cluster by cluster; a live one through the library's attribute reads.
// Every copy is cut to the stream's data size; what can't be read is written as zeros
// and the copy reports failure. A file is written under a temporary name until it is
// whole.
#include "file_recovery/fs/ntfs/ntfs_undelete.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/run_control.h"
#include "file_recovery/fs/safe_path.h"
#include "file_recovery/fs/unfinished_output.h"

// Bytes read from the disk at once: the stop is heard between reads, so a read takes
// well under a second even on a slow disk.
#define COPY_CHUNK (64u << 10)

// Where the bytes of one stream go: a file or a buffer, never more than `limit` bytes.
// A write that fails ends the copy (a full destination is not filled any further), and
// so does a stop of keep_going (null: none).
struct copy_sink_t {
    FILE *file;
    uint8_t *buffer;
    uint64_t limit;
    uint64_t placed;
    bool write_failed;
    const std::atomic<int32_t> *keep_going;
    bool stopped;
};

// True once the sink takes nothing more: full, its file can't be written, or the copy
// was stopped. Asked before every read.
static bool sink_full(copy_sink_t *s)
{
    if (!s->stopped && copy_stopped(s->keep_going))
        s->stopped = true;
    return s->placed >= s->limit || s->write_failed || s->stopped;
}

static void sink_put(copy_sink_t *s, const void *data, uint64_t n)
{
    if (sink_full(s))
        return;
    if (n > s->limit - s->placed)
        n = s->limit - s->placed;
    if (s->file != nullptr) {
        if (fwrite(data, 1, n, s->file) != n) {
            s->write_failed = true;
            return;
        }
    } else {
        memcpy(s->buffer + s->placed, data, n);
    }
    s->placed += n;
}

// `clusters` clusters of zeros, stopping where the sink is full.
static void sink_zero_clusters(copy_sink_t *s, uint64_t clusters, uint32_t cluster_size, std::vector<uint8_t> *zeros)
{
    uint64_t left = s->limit - s->placed;
    uint64_t bytes = clusters > left / cluster_size ? left : clusters * cluster_size;
    zeros->assign(zeros->size(), 0);
    while (bytes > 0 && !sink_full(s)) {
        uint64_t n = bytes < zeros->size() ? bytes : zeros->size();
        sink_put(s, zeros->data(), n);
        bytes -= n;
    }
}

// One cluster that would not read whole, a sector at a time: the sectors that read
// are kept, the others are zeros. false when some sector failed.
static bool read_cluster_by_sector(ntfs_volume *vol, int64_t lcn, uint8_t *cluster)
{
    const uint32_t cs = vol->cluster_size;
    const uint32_t ss = vol->sector_size != 0 && vol->sector_size <= cs ? vol->sector_size : cs;
    const s64 at = lcn * static_cast<s64>(cs);
    bool ok = true;
    for (uint32_t done = 0; done < cs; done += ss) {
        if (ntfs_pread(vol->dev, at + done, ss, cluster + done) != static_cast<s64>(ss)) {
            memset(cluster + done, 0, ss);
            ok = false;
        }
    }
    return ok;
}

// Clusters [lcn, lcn + count) of the volume into the sink, a chunk at a time; a chunk
// that can't be read whole is read again cluster by cluster, and a cluster that fails
// sector by sector, its unreadable sectors placed as zeros. false when some sector
// couldn't be read.
static bool copy_clusters(ntfs_volume *vol, int64_t lcn, int64_t count, copy_sink_t *s, std::vector<uint8_t> *buf)
{
    const uint32_t cs = vol->cluster_size;
    const int64_t chunk_clusters = static_cast<int64_t>(buf->size() / cs);
    bool ok = true;
    while (count > 0 && !sink_full(s)) {
        int64_t need = static_cast<int64_t>((s->limit - s->placed + cs - 1) / cs);
        int64_t n = count < chunk_clusters ? count : chunk_clusters;
        if (need < n)
            n = need;
        if (ntfs_cluster_read(vol, lcn, n, buf->data()) != n) {
            for (int64_t i = 0; i < n; i++) {
                uint8_t *c = buf->data() + i * cs;
                if (ntfs_cluster_read(vol, lcn + i, 1, c) != 1 && !read_cluster_by_sector(vol, lcn + i, c)) {
                    log_message(LOG_LEVEL_ERROR, "Read failed\n");
                    ok = false;
                }
            }
        }
        sink_put(s, buf->data(), static_cast<uint64_t>(n) * cs);
        lcn += n;
        count -= n;
    }
    return ok;
}

// A deleted record's stream from its runs: 0, or -2 when it has no runs or some of its
// clusters couldn't be read.
static int copy_deleted_stream(ntfs_volume *vol, const deleted_stream_t *stream, copy_sink_t *s)
{
    if (stream->resident) {
        sink_put(s, stream->data, stream->size_data);
        return 0;
    }
    if (stream->runlist == nullptr) {
        log_message(LOG_LEVEL_DEVICE, "File has no runlist, hence no data.\n");
        return -2;
    }
    if (stream->runlist[0].length == 0) {
        log_message(LOG_LEVEL_DEVICE, "File has an empty runlist, hence no data.\n");
        return -2;
    }
    const uint32_t cs = vol->cluster_size;
    std::vector<uint8_t> buf(cs > COPY_CHUNK ? cs : COPY_CHUNK / cs * cs);
    bool ok = true;
    for (const runlist_element *rl = stream->runlist; rl->length > 0 && !sink_full(s); rl++) {
        uint64_t len = static_cast<uint64_t>(rl->length);
        if (rl->lcn == LCN_RL_NOT_MAPPED) {
            log_message(LOG_LEVEL_DEVICE,
                        rl == stream->runlist ? "Missing segment at beginning, %lld clusters.\n"
                                              : "Missing segment at end, %lld clusters.\n",
                        static_cast<long long>(rl->length));
            sink_zero_clusters(s, len, cs, &buf);
        } else if (rl->lcn == LCN_HOLE) {
            log_message(LOG_LEVEL_DEVICE, "File has a sparse section.\n");
            sink_zero_clusters(s, len, cs, &buf);
        } else if (rl->lcn < 0) {
            sink_zero_clusters(s, len, cs, &buf);
        } else if (rl->lcn >= vol->nr_clusters || rl->length > vol->nr_clusters - rl->lcn) {
            log_message(LOG_LEVEL_ERROR, "Read failed\n");
            sink_zero_clusters(s, len, cs, &buf);
            ok = false;
        } else if (!copy_clusters(vol, rl->lcn, rl->length, s, &buf)) {
            ok = false;
        }
    }
    return ok ? 0 : -2;
}

// Bytes of a non-resident stream that its runs cover, sparse and compressed parts
// included: what a copy can hold whatever data size the attribute claims. 0 when the
// runs can't be mapped.
static uint64_t runs_cover(ntfs_attr *na)
{
    if (ntfs_attr_map_whole_runlist(na) != 0 || na->rl == nullptr)
        return 0;
    uint64_t clusters = 0;
    for (const runlist_element *rl = na->rl; rl->length > 0; rl++) {
        if (rl->lcn >= 0 || rl->lcn == LCN_HOLE)
            clusters = static_cast<uint64_t>(rl->vcn) + static_cast<uint64_t>(rl->length);
    }
    const uint64_t cluster_size = na->ni->vol->cluster_size;
    return clusters > UINT64_MAX / cluster_size ? UINT64_MAX : clusters * cluster_size;
}

// A live stream through the library (compressed, sparse and attribute-list files
// included), cut to its data size and to what its runs cover: 0, or -2 when it can't
// be opened, a part of it can't be read or its runs end before its data size.
static int copy_live_stream(ntfs_inode *ni, const std::vector<ntfschar> &uname, copy_sink_t *s)
{
    ntfs_attr *na = ntfs_attr_open(ni, AT_DATA, uname.empty() ? AT_UNNAMED : const_cast<ntfschar *>(uname.data()),
                                   static_cast<u32>(uname.size()));
    if (na == nullptr)
        return -2;
    const uint64_t data_size = na->data_size > 0 ? static_cast<uint64_t>(na->data_size) : 0;
    // A damaged record may claim any data size: never more than the runs hold.
    const uint64_t available = NAttrNonResident(na) ? runs_cover(na) : data_size;
    const bool short_runs = available < data_size;
    if (short_runs)
        log_message(LOG_LEVEL_ERROR, "The data runs end before the data size.\n");
    const uint64_t copied = short_runs ? available : data_size;
    if (copied < s->limit)
        s->limit = copied;
    const s64 piece = ni->vol->cluster_size;
    const s64 sector = ni->vol->sector_size != 0 && ni->vol->sector_size <= piece ? ni->vol->sector_size : piece;
    std::vector<uint8_t> buf(COPY_CHUNK);
    bool ok = true;
    s64 pos = 0;
    while (!sink_full(s)) {
        s64 n = static_cast<s64>(s->limit - s->placed < COPY_CHUNK ? s->limit - s->placed : COPY_CHUNK);
        s64 got = ntfs_attr_pread(na, pos, n, buf.data());
        if (got <= 0) {
            // Read what can be read a cluster at a time, a cluster that fails a sector
            // at a time; only the sectors that fail become zeros.
            memset(buf.data(), 0, static_cast<size_t>(n));
            for (s64 at = 0; at < n; at += piece) {
                s64 len = n - at < piece ? n - at : piece;
                if (ntfs_attr_pread(na, pos + at, len, buf.data() + at) == len)
                    continue;
                for (s64 in = at; in < at + len; in += sector) {
                    s64 part = at + len - in < sector ? at + len - in : sector;
                    if (ntfs_attr_pread(na, pos + in, part, buf.data() + in) != part) {
                        memset(buf.data() + in, 0, static_cast<size_t>(part));
                        ok = false;
                    }
                }
            }
            if (!ok)
                log_message(LOG_LEVEL_ERROR, "Read failed\n");
            got = n;
        }
        sink_put(s, buf.data(), static_cast<uint64_t>(got));
        pos += got;
    }
    ntfs_attr_close(na);
    return ok && !short_runs ? 0 : -2;
}

struct live_stream_t {
    std::vector<ntfschar> uname;
    std::string name; // "" for the unnamed stream
};

// The $DATA attributes of a live record, attribute-list extents included; an attribute
// split over several records is one stream.
static std::vector<live_stream_t> live_streams(ntfs_inode *ni)
{
    std::vector<live_stream_t> out;
    ntfs_attr_search_ctx *ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (ctx == nullptr)
        return out;
    while (ntfs_attr_lookup(AT_DATA, nullptr, 0, CASE_SENSITIVE, 0, nullptr, 0, ctx) == 0) {
        const ATTR_RECORD *a = ctx->attr;
        if (a->non_resident && sle64_to_cpu(a->lowest_vcn) != 0)
            continue;
        uint32_t name_off = le16_to_cpu(a->name_offset);
        if (a->name_length != 0 && name_off + 2u * a->name_length > le32_to_cpu(a->length))
            continue;
        live_stream_t st;
        const uint8_t *units = reinterpret_cast<const uint8_t *>(a) + name_off;
        st.uname.resize(a->name_length);
        if (a->name_length != 0)
            memcpy(st.uname.data(), units, 2u * a->name_length);
        st.name = ntfs_name_to_utf8(units, a->name_length);
        out.push_back(st);
    }
    ntfs_attr_put_search_ctx(ctx);
    return out;
}

// The name of a live record: its $FILE_NAME of the lowest name space, wherever the
// attribute list put it; "" when it has none.
static std::string live_name(ntfs_inode *ni)
{
    std::string best;
    int best_space = 4;
    ntfs_attr_search_ctx *ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (ctx == nullptr)
        return best;
    while (ntfs_attr_lookup(AT_FILE_NAME, nullptr, 0, CASE_SENSITIVE, 0, nullptr, 0, ctx) == 0) {
        const ATTR_RECORD *a = ctx->attr;
        if (a->non_resident || le32_to_cpu(a->value_length) < 66)
            continue;
        const uint8_t *v = reinterpret_cast<const uint8_t *>(a) + le16_to_cpu(a->value_offset);
        if (66u + 2u * v[64] > le32_to_cpu(a->value_length) ||
            le16_to_cpu(a->value_offset) + le32_to_cpu(a->value_length) > le32_to_cpu(a->length))
            continue;
        if (v[65] < best_space) {
            best_space = v[65];
            best = ntfs_name_to_utf8(v + 66, v[64]);
        }
    }
    ntfs_attr_put_search_ctx(ctx);
    return best;
}

// null: every stream; "": the unnamed one; else the named one.
static bool stream_chosen(const std::string &name, const char *wanted)
{
    return wanted == nullptr || name == wanted;
}

static std::string base_name(const char *name, uint64_t mft_number)
{
    if (name != nullptr && name[0] != 0)
        return name;
    return "inode_" + std::to_string(mft_number);
}

// Opens the output file of one stream: "name" or "name:stream", one path component,
// under its temporary name.
static bool open_stream_output(dir_ctx_t *ctx, const std::string &base, const std::string &stream,
                               unfinished_output_t *out)
{
    std::string name = stream.empty() ? base : base + ":" + stream;
    if (!unfinished_output_open(ctx->output_folder != nullptr ? ctx->output_folder : "", safe_path_component(name),
                                false, out)) {
        if (errno == EMFILE)
            log_message(LOG_LEVEL_ERROR, "EMFILE\n");
        log_message(LOG_LEVEL_ERROR, "Couldn't create file %s\n", name.c_str());
        return false;
    }
    log_message(LOG_LEVEL_ERROR, "create file %s\n", out->path.c_str());
    return true;
}

// Finishes an output file under its real name. One the destination refused (a write,
// the close or the rename failed) is removed, so that nothing cut short passes for the
// file: false.
static bool close_stream_output(unfinished_output_t *out, const copy_sink_t &s)
{
    if (s.write_failed) {
        log_message(LOG_LEVEL_ERROR, "Write failed\n");
        unfinished_output_discard(out);
        return false;
    }
    if (!unfinished_output_finish(out, nullptr)) {
        log_message(LOG_LEVEL_ERROR, "Close failed\n");
        return false;
    }
    return true;
}

// What the copies of one record came to.
struct undelete_tally_t {
    int kept;     // files that stay, whole or with zeros where the source failed
    bool refused; // the destination refused a file: it was not made, or was removed
    bool damaged; // no such stream, or a part of one could not be read
    bool stopped; // the context's keep_going said stop: the file in hand was removed
};

// One stream's output: created, filled by copy (false when the source failed it) and
// finished, counted in the tally. false when the output could not be made or the copy
// was stopped: no further stream is copied.
template <class Copy> static bool stream_to_file(dir_ctx_t *ctx, const std::string &base, const std::string &stream,
                                                 uint64_t limit, undelete_tally_t *t, Copy copy)
{
    unfinished_output_t out;
    if (!open_stream_output(ctx, base, stream, &out)) {
        t->refused = true;
        return false;
    }
    copy_sink_t s = {out.file, nullptr, limit, 0, false, ctx->keep_going, false};
    if (!copy(&s))
        t->damaged = true;
    if (s.stopped) {
        log_message(LOG_LEVEL_INFO, "Stopped: %s removed\n", out.path.c_str());
        unfinished_output_discard(&out);
        t->stopped = true;
        return false;
    }
    if (close_stream_output(&out, s))
        t->kept++;
    else
        t->refused = true;
    return true;
}

static void deleted_to_file(dir_ctx_t *ctx, ntfs_volume *vol, deleted_record_t *record, const char *stream,
                            undelete_tally_t *t)
{
    std::string base = base_name(record->preferred_name, record->inode);
    bool any = false;
    list_for_each(node, &record->streams)
    {
        deleted_stream_t *st = DELETED_STREAM(node);
        std::string name = st->name != nullptr ? st->name : "";
        if (!stream_chosen(name, stream))
            continue;
        any = true;
        if (!stream_to_file(ctx, base, name, st->size_data, t,
                            [&](copy_sink_t *s) { return copy_deleted_stream(vol, st, s) == 0; }))
            return;
    }
    if (!any)
        t->damaged = true;
}

static void live_to_file(dir_ctx_t *ctx, ntfs_volume *vol, deleted_record_t *record, const char *stream,
                         undelete_tally_t *t)
{
    ntfs_inode *ni = ntfs_inode_open(vol, record->inode);
    if (ni == nullptr) {
        log_message(LOG_LEVEL_ERROR, "Can't read info from mft record %lld.\n", static_cast<long long>(record->inode));
        t->damaged = true;
        return;
    }
    std::string base = base_name(live_name(ni).c_str(), record->inode);
    bool any = false;
    for (const live_stream_t &st : live_streams(ni)) {
        if (!stream_chosen(st.name, stream))
            continue;
        any = true;
        if (!stream_to_file(ctx, base, st.name, UINT64_MAX, t,
                            [&](copy_sink_t *s) { return copy_live_stream(ni, st.uname, s) == 0; }))
            break;
    }
    ntfs_inode_close(ni);
    if (!any)
        t->damaged = true;
}

// ntfs_undelete_to_file with the tally of what stayed.
static int undelete_to_file(dir_ctx_t *ctx, uint64_t mft_number, const char *stream, undelete_tally_t *t)
{
    ntfs_volume *vol = ntfs_volume_of_ctx(ctx);
    if (vol == nullptr)
        return -2;
    deleted_record_t *record = read_record(vol, mft_number);
    if (record == nullptr) {
        log_message(LOG_LEVEL_ERROR, "Can't read info from mft record %lld.\n", static_cast<long long>(mft_number));
        return -2;
    }
    if (!record->in_use && list_is_empty(&record->streams)) {
        log_message(LOG_LEVEL_WARNING, "File has no data.  There is nothing to recover.\n");
        t->damaged = true;
    } else if (record->in_use) {
        live_to_file(ctx, vol, record, stream, t);
    } else {
        deleted_to_file(ctx, vol, record, stream, t);
    }
    free_deleted_record(record);
    if (t->stopped)
        return DIR_COPY_STOPPED;
    if (t->refused)
        return DIR_COPY_FAILED;
    return t->damaged ? -2 : 0;
}

int ntfs_undelete_to_file(dir_ctx_t *ctx, uint64_t mft_number, const char *stream)
{
    undelete_tally_t t = {0, false, false, false};
    return undelete_to_file(ctx, mft_number, stream, &t);
}

// ntfs_undelete_to_buffer, telling whether the stream was found and copied (whole or
// with zeros where it could not be read).
static int undelete_to_buffer(dir_ctx_t *ctx, void *buffer, uint64_t buffer_size, uint64_t mft_number,
                              const char *stream, bool *copied)
{
    *copied = false;
    ntfs_volume *vol = ntfs_volume_of_ctx(ctx);
    if (vol == nullptr || (buffer == nullptr && buffer_size > 0))
        return -2;
    const char *wanted = stream != nullptr ? stream : "";
    deleted_record_t *record = read_record(vol, mft_number);
    if (record == nullptr) {
        log_message(LOG_LEVEL_ERROR, "Can't read info from mft record %lld.\n", static_cast<long long>(mft_number));
        return -2;
    }
    copy_sink_t s = {nullptr, static_cast<uint8_t *>(buffer), buffer_size, 0, false, ctx->keep_going, false};
    int result = -2;
    if (record->in_use) {
        ntfs_inode *ni = ntfs_inode_open(vol, mft_number);
        if (ni != nullptr) {
            for (const live_stream_t &st : live_streams(ni)) {
                if (st.name == wanted) {
                    *copied = true;
                    result = copy_live_stream(ni, st.uname, &s);
                    break;
                }
            }
            ntfs_inode_close(ni);
        }
    } else {
        list_for_each(node, &record->streams)
        {
            deleted_stream_t *st = DELETED_STREAM(node);
            if ((st->name != nullptr ? st->name : "") == std::string(wanted)) {
                if (st->size_data < s.limit)
                    s.limit = st->size_data;
                *copied = true;
                result = copy_deleted_stream(vol, st, &s);
                break;
            }
        }
    }
    if (result == -2 && s.placed == 0 && list_is_empty(&record->streams) && !record->in_use)
        log_message(LOG_LEVEL_WARNING, "File has no data.  There is nothing to recover.\n");
    free_deleted_record(record);
    return s.stopped ? DIR_COPY_STOPPED : result;
}

int ntfs_undelete_to_buffer(dir_ctx_t *ctx, void *buffer, uint64_t buffer_size, uint64_t mft_number,
                            const char *stream)
{
    bool copied = false;
    return undelete_to_buffer(ctx, buffer, buffer_size, mft_number, stream, &copied);
}

static bool ends_with(const std::string &text, const std::string &tail)
{
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The stream a listed entry stands for: the named stream whose ":name" ends the entry's
// last path component (the longest such), else the unnamed stream. Listed names are
// made safe: the scan's entries end with ":" and the stream's safe name, and a live
// named-stream entry (status 4) collected by the folder walk with the safe form of
// the whole ":name".
static std::string entry_stream(ntfs_volume *vol, const file_entry_t *entry)
{
    std::vector<std::string> names;
    deleted_record_t *record = read_record(vol, entry->inode);
    if (record == nullptr)
        return "";
    if (record->in_use) {
        ntfs_inode *ni = ntfs_inode_open(vol, entry->inode);
        if (ni != nullptr) {
            for (const live_stream_t &st : live_streams(ni))
                names.push_back(st.name);
            ntfs_inode_close(ni);
        }
    } else {
        list_for_each(node, &record->streams)
        {
            const deleted_stream_t *st = DELETED_STREAM(node);
            if (st->name != nullptr)
                names.push_back(st->name);
        }
    }
    free_deleted_record(record);

    const char *slash = entry->name != nullptr ? strrchr(entry->name, '/') : nullptr;
    std::string last = slash != nullptr ? slash + 1 : (entry->name != nullptr ? entry->name : "");
    std::string best;
    for (const std::string &n : names) {
        if (n.empty() || n.size() <= best.size())
            continue;
        if (ends_with(last, ":" + n) || ends_with(last, ":" + safe_name_component(n)) ||
            (entry->status == FILE_STATUS_NTFS_STREAM && ends_with(last, safe_name_component(":" + n))))
            best = n;
    }
    return best;
}

int ntfs_undelete_entry_to_file(dir_ctx_t *ctx, const file_entry_t *entry)
{
    ntfs_volume *vol = ntfs_volume_of_ctx(ctx);
    if (vol == nullptr || entry == nullptr)
        return DIR_COPY_FAILED;
    undelete_tally_t t = {0, false, false, false};
    const int result = undelete_to_file(ctx, entry->inode, entry_stream(vol, entry).c_str(), &t);
    // A file kept with zeros where its source failed is damaged; without one, nothing
    // was exported.
    if (result == -2)
        return t.kept > 0 ? DIR_COPY_DAMAGED : DIR_COPY_FAILED;
    return result;
}

int ntfs_undelete_entry_to_buffer(dir_ctx_t *ctx, const file_entry_t *entry, void *buffer, uint64_t buffer_size)
{
    ntfs_volume *vol = ntfs_volume_of_ctx(ctx);
    if (vol == nullptr || entry == nullptr)
        return DIR_COPY_FAILED;
    bool copied = false;
    const int result =
        undelete_to_buffer(ctx, buffer, buffer_size, entry->inode, entry_stream(vol, entry).c_str(), &copied);
    // As the copy to a file: a stream copied with zeros where it could not be read is
    // the file its export keeps; without one, there is no file.
    if (result == -2)
        return copied ? DIR_COPY_DAMAGED : DIR_COPY_FAILED;
    return result;
}

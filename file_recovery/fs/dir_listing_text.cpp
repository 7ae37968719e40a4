// The folder listing written to the engine log, and the ls-style mode text.
#include "file_recovery/fs/dir_ctx.h"

#include "file_recovery/disk/log.h"

#include <cinttypes>
#include <cstring>
#include <ctime>

char mode_type_char(uint32_t mode)
{
    // The upper four bits of the mode hold the file type, as in POSIX st_mode.
    switch (mode & 0xF000) {
    case 0x6000:
        return 'b';
    case 0x2000:
        return 'c';
    case 0x4000:
        return 'd';
    case 0x8000:
        return '-';
    case 0x1000:
        return 'p';
    case 0xA000:
        return 'l';
    case 0xC000:
        return 's';
    default:
        return '?';
    }
}

void mode_string(uint32_t mode, char out[11])
{
    static const char rwx[] = "rwxrwxrwx";
    out[0] = mode_type_char(mode);
    for (int i = 0; i < 9; i++)
        out[1 + i] = (mode & (0x100u >> i)) != 0 ? rwx[i] : '-';
    // set-user-id, set-group-id and sticky take the execute places.
    if ((mode & 0x800) != 0)
        out[3] = (mode & 0x40) != 0 ? 's' : 'S';
    // As with set-user-id, the letter is lowercase when the execute bit is also set and uppercase
    // when it is not.
    if ((mode & 0x400) != 0)
        out[6] = (mode & 0x8) != 0 ? 's' : 'S';
    if ((mode & 0x200) != 0)
        out[9] = (mode & 0x1) != 0 ? 't' : 'T';
    out[10] = '\0';
}

int log_directory_listing(const dir_ctx_t *ctx, const list_head_t *list)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int recent = 0;
    if (ctx != nullptr)
        log_message(LOG_LEVEL_INFO, "Directory %s\n", ctx->path);
    list_for_each(pos, list) {
        const file_entry_t *e = FILE_ENTRY(pos);
        // Seventeen spaces match the width of the formatted date, 2+1+3+1+4+1+5, so undated rows
        // keep their columns.
        char date[32] = "                 ";
        time_t t = static_cast<time_t>(e->mtime);
        struct tm tm;
        // An mtime of 0 counts as no time at all.
        if (e->mtime != 0 && localtime_r(&t, &tm) != nullptr) {
            snprintf(date, sizeof(date), "%2d-%s-%4d %02d:%02d", tm.tm_mday, months[tm.tm_mon % 12],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
            // The return value is 1 when any dated entry falls in 2000 through 2014.
            if (tm.tm_year + 1900 >= 2000 && tm.tm_year + 1900 <= 2014)
                recent = 1;
        }
        char mode[11];
        mode_string(e->mode, mode);
        // Deleted entries get an "X" in the first column; live entries get a space.
        log_message(LOG_LEVEL_INFO, "%s", (e->status & FILE_STATUS_DELETED) != 0 ? "X" : " ");
        log_message(LOG_LEVEL_INFO, "%7lu %s %5u  %5u %9" PRIu64 " %s ", static_cast<unsigned long>(e->inode), mode,
                    e->uid, e->gid, e->size, date);
        if (ctx != nullptr && (ctx->list_flags & LIST_FLAG_PATH_PREFIX) != 0)
            log_message(LOG_LEVEL_INFO, "%s/", strcmp(ctx->path, "/") == 0 ? "" : ctx->path);
        log_message(LOG_LEVEL_INFO, "%s\n", e->name);
    }
    return recent;
}

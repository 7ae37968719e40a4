// Two operations of the unit that no road of the program calls: the console prompt
// for the recovery mode and the log dump of a listed folder.
#include "app/recovery_util.h"

#include "file_recovery/partition/part_line.h"

int32_t AskRecoveryMode(FILE *in, FILE *out)
{
    for (;;) {
        fputs("1、恢复删除文件\n2、恢复分区文件\n3、恢复设备文件\n\n", out);
        fputs("输入对应的恢复模式（输入数字后按回车确认）:", out);
        fflush(out);
        int mode = 0;
        const int got = fscanf(in, "%d", &mode);
        if (got == 1 && (mode == 1 || mode == 2))
            return mode;
        // Without a number to read the prompt could never be answered.
        if (got == EOF)
            return -1;
        if (got == 0)
            fscanf(in, "%*s");
        fprintf(out, "暂时还不支持模式 %d\n\n", mode);
    }
}

int LogDirectoryListing(const disk_dev_t *disk, const part_rec_t *partition, const dir_ctx_t *ctx)
{
    log_partition_line(disk, partition);
    return log_directory_listing(ctx, ctx->result_list);
}

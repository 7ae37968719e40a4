// Armory wallets, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// Eight bytes are matched at offset 0, and the trailing zero byte is part of the match.
static const uint8_t wallet_magic[] = {0xBA, 'W', 'A', 'L', 'L', 'E', 'T', 0x00};

// No field is read, so every buffer that reaches this routine through the registered signature
// becomes a "wallet" file with no size of its own.
int header_check_wallet(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "wallet");
}

void register_signatures_wallet(format_stat_t *stat)
{
    register_signature(0, wallet_magic, sizeof(wallet_magic), header_check_wallet, stat);
}

// The size field holds 10485760 (10 MiB), where other formats use FORMAT_MAX_SIZE_DEFAULT.
const format_desc_t format_wallet = {"wallet", "Armory bitcoin wallet", 0, 10485760, 1, 1, register_signatures_wallet};

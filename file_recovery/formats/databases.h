#pragma once
// The database, registry, finance, mail-program and password-store modules: their
// checks, for the modules and their tests, and what several of them share.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/formats/format_accept.h"

// Accepts a file known by its head alone that is at least min_size bytes long.
inline int format_accept_min(carved_file_t *new_file, const char *extension, uint64_t min_size)
{
    format_accept(new_file, extension);
    new_file->min_size = min_size;
    return 1;
}

#define DATABASES_HEADER_CHECK(name)                                                                               \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                       \
                            const carved_file_t *in_progress, carved_file_t *new_file)
DATABASES_HEADER_CHECK(regf);
DATABASES_HEADER_CHECK(creg);
DATABASES_HEADER_CHECK(dat_history);  // "0~" and six zero bytes
DATABASES_HEADER_CHECK(dat_urlcache); // the cache index, which gives its length
DATABASES_HEADER_CHECK(dat_visit4);   // account data, "NFPKDDAT" at 4
DATABASES_HEADER_CHECK(dat_visit10);  // account data, "NFPKDDAT" at 10
DATABASES_HEADER_CHECK(myi);
DATABASES_HEADER_CHECK(mysql_frm); // MySQL table definitions (the CAD "frm" is another format)
DATABASES_HEADER_CHECK(dbf);
DATABASES_HEADER_CHECK(mdf);
DATABASES_HEADER_CHECK(ldf);
DATABASES_HEADER_CHECK(access); // mdb and accdb, named by their bytes
DATABASES_HEADER_CHECK(fp5);
DATABASES_HEADER_CHECK(fp7);
DATABASES_HEADER_CHECK(dta);
DATABASES_HEADER_CHECK(sav);
DATABASES_HEADER_CHECK(1cd);
DATABASES_HEADER_CHECK(fbk);
DATABASES_HEADER_CHECK(sqm);
DATABASES_HEADER_CHECK(plist);
DATABASES_HEADER_CHECK(myo);
DATABASES_HEADER_CHECK(gam);
DATABASES_HEADER_CHECK(hr9);
DATABASES_HEADER_CHECK(pcap);
DATABASES_HEADER_CHECK(tz);
DATABASES_HEADER_CHECK(dmp);
DATABASES_HEADER_CHECK(fs);
DATABASES_HEADER_CHECK(qbb);
DATABASES_HEADER_CHECK(qbw);
DATABASES_HEADER_CHECK(qbw2);
DATABASES_HEADER_CHECK(nk2);
DATABASES_HEADER_CHECK(db);
DATABASES_HEADER_CHECK(edb);
DATABASES_HEADER_CHECK(sqlite);
DATABASES_HEADER_CHECK(DB);
DATABASES_HEADER_CHECK(atd);
DATABASES_HEADER_CHECK(ahn);
DATABASES_HEADER_CHECK(qdf);
DATABASES_HEADER_CHECK(tax);
DATABASES_HEADER_CHECK(kdb);
DATABASES_HEADER_CHECK(kdbx);
DATABASES_HEADER_CHECK(rlv);
DATABASES_HEADER_CHECK(wallet);
DATABASES_HEADER_CHECK(fob);
DATABASES_HEADER_CHECK(fdb);
DATABASES_HEADER_CHECK(sgcta);
DATABASES_HEADER_CHECK(ab);
DATABASES_HEADER_CHECK(imb);
#undef DATABASES_HEADER_CHECK

// The first bytes of Access databases of the Jet and ACE engines.
#define ACCESS_MAGIC_SIZE 20u
extern const uint8_t access_jet_magic[ACCESS_MAGIC_SIZE];
extern const uint8_t access_ace_magic[ACCESS_MAGIC_SIZE];

// SQL Server data and log files share their first page's layout; kind is the byte at
// 22 (1 data, 2 log).
bool sqlserver_header_is(const uint8_t *buffer, uint32_t buffer_size, uint8_t kind);

// FileMaker: the written file is cut to whole 4096-byte pages.
void final_check_fp7(carved_file_t *file);
// Genealogy files ending with their footer, as the mobi and cwk modules do.
int block_check_hr9(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
void final_check_hr9(carved_file_t *file);
// Object database transaction records, walked from the first (the cursor is the
// record's expected size).
int block_check_fs(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// QuickBooks backups: on to 512 bytes past the announced size; the written file keeps
// at least that size or is rejected.
int block_check_qbb(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
void final_check_qbb(carved_file_t *file);
// Nickname files: the rows and their properties, read from the written file.
void final_check_nk2(carved_file_t *file);
// Address-book records, walked from the first.
int block_check_ab(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// NAV objects: offset of the first occurrence of needle in the buffer, -1 when none.
int64_t fob_memmem(const uint8_t *buffer, uint64_t buffer_size, const void *needle, uint64_t needle_size);

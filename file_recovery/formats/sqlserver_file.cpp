// The first page of SQL Server data and log files.
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_read.h"

bool sqlserver_header_is(const uint8_t *buffer, uint32_t buffer_size, uint8_t kind)
{
    if (!in_bounds(buffer_size, 0, 28))
        return false;
    for (uint32_t i = 8; i <= 21; i++)
        if (buffer[i] != 0)
            return false;
    return buffer[22] == kind && buffer[23] == 0 && buffer[24] == 0x63 && buffer[25] == 0 && buffer[26] == 0 &&
           buffer[27] == 0;
}

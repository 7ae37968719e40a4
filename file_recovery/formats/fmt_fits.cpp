// FITS images and tables, carved exactly: the header cards give each unit's data
// size, and the chain of extension units is followed as the blocks pass. A header
// that a window does not hold whole is read card by card across windows.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

static const uint8_t fits_magic[] = {'S', 'I', 'M', 'P', 'L', 'E', ' ', ' ', '='};

bool fits_card_value(const uint8_t *card, uint64_t *value)
{
    const void *eq = memchr(card, '=', FITS_CARD);
    *value = 0;
    if (eq == nullptr)
        return true;
    uint32_t i = static_cast<uint32_t>(static_cast<const uint8_t *>(eq) - card) + 1;
    while (i < FITS_CARD && card[i] == ' ')
        i++;
    if (i < FITS_CARD && card[i] == '-')
        i++;
    uint64_t v = 0;
    for (; i < FITS_CARD && is_digit(card[i]); i++) {
        const uint64_t d = card[i] - '0';
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *value = v;
    return true;
}

static bool fits_multiply(uint64_t *product, uint64_t v)
{
    if (v != 0 && *product > UINT64_MAX / v)
        return false;
    *product *= v;
    return true;
}

// The creation date "YYYY-MM-DDThh:mm:ss" after a quote among the first 60 characters.
static void fits_creation_time(const uint8_t *card, carved_file_t *file)
{
    const void *quote = memchr(card, '\'', 60);
    if (quote == nullptr)
        return;
    const uint64_t t = datetime_text_to_unix(static_cast<const uint8_t *>(quote) + 1);
    if (t != 0)
        file->time = t;
}

fits_parse_end_t fits_parse_cards(const uint8_t *buffer, uint64_t buffer_size, carved_file_t *file, uint64_t *offset,
                                  uint64_t *product)
{
    for (; in_bounds(buffer_size, *offset, FITS_CARD); *offset += FITS_CARD) {
        const uint8_t *card = buffer + *offset;
        if (memcmp(card, "END ", 4) == 0)
            return FITS_PARSE_END;
        uint64_t v = 0;
        if (memcmp(card, "BITPIX", 6) == 0) {
            if (!fits_card_value(card, &v) || (v >= 8 && !fits_multiply(product, v / 8)))
                return FITS_PARSE_OVERFLOW;
        } else if (memcmp(card, "NAXIS ", 6) == 0) {
            if (!fits_card_value(card, &v))
                return FITS_PARSE_OVERFLOW;
            if (v == 0)
                *product = 0;
        } else if (memcmp(card, "NAXIS", 5) == 0) {
            if (!fits_card_value(card, &v) || !fits_multiply(product, v))
                return FITS_PARSE_OVERFLOW;
        } else if (memcmp(card, "CREA_DAT=", 9) == 0) {
            fits_creation_time(card, file);
        }
    }
    return FITS_PARSE_MORE;
}

uint64_t fits_parse_header(const uint8_t *buffer, uint64_t buffer_size, carved_file_t *file, uint64_t *offset)
{
    if (*offset >= buffer_size)
        return 1;
    uint64_t product = 1;
    if (fits_parse_cards(buffer, buffer_size, file, offset, &product) != FITS_PARSE_END) {
        // Never sized from part of a header.
        *offset = buffer_size;
        return 0;
    }
    return product;
}

// x rounded up to whole 2880-byte records; false when that overflows.
static bool fits_round(uint64_t x, uint64_t *out)
{
    if (x > UINT64_MAX - (FITS_RECORD - 1))
        return false;
    *out = (x + FITS_RECORD - 1) / FITS_RECORD * FITS_RECORD;
    return true;
}

// The length of a unit from its start: header to its END card and data, each padded.
static bool fits_unit_length(uint64_t start, uint64_t end_card, uint64_t product, uint64_t *length)
{
    uint64_t header = 0;
    uint64_t data = 0;
    // A product of 1 is a header without data.
    if (!fits_round(end_card + FITS_CARD - start, &header) || !fits_round(product == 1 ? 0 : product, &data) ||
        data > UINT64_MAX - header)
        return false;
    *length = header + data;
    return true;
}

int header_check_fits(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    format_accept(new_file, "fits");
    new_file->min_size = FITS_RECORD;
    if (new_file->blocksize < FITS_CARD)
        return 1;
    uint64_t end_card = 0;
    const uint64_t product = fits_parse_header(buffer, buffer_size, new_file, &end_card);
    uint64_t length = 0;
    // No data axes (NAXIS = 0), a header the buffer does not hold or sizes that do not
    // fit: the end is not known.
    if (product == 0 || !fits_unit_length(0, end_card, product, &length))
        return 1;
    expected_size_pair(new_file, &format_fits, length);
    new_file->block_check = block_check_fits;
    return 1;
}

// No end known after all: the file grows to the next header.
static int fits_give_up(carved_file_t *file)
{
    file->block_check = nullptr;
    file->final_check = nullptr;
    file->expected_size = 0;
    file->saved_offset = 0;
    file->extra = 0;
    return DC_CONTINUE;
}

int block_check_fits(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    const uint64_t window_start = w.file_size - w.half; // S - B; S >= B while following
    uint64_t &c = file->expected_size;
    for (;;) {
        // An extension header carried over from the last window goes on at the card
        // kept in saved_offset, its running product in extra.
        uint64_t card = file->saved_offset;
        uint64_t product = file->extra;
        if (card == 0) {
            if (w.before(c) || !w.holds(c, 8) || memcmp(w.at(c), "XTENSION", 8) != 0)
                break;
            card = c;
            product = 1;
        }
        if (card < window_start)
            return fits_give_up(file);
        uint64_t index = card - window_start;
        const fits_parse_end_t r = fits_parse_cards(w.data, w.size, file, &index, &product);
        if (r == FITS_PARSE_MORE) {
            file->saved_offset = index + window_start;
            file->extra = product;
            return DC_CONTINUE;
        }
        file->saved_offset = 0;
        file->extra = 0;
        uint64_t length = 0;
        if (r == FITS_PARSE_OVERFLOW || product == 0 ||
            !fits_unit_length(c, index + window_start, product, &length) || !cursor_advance(&c, length))
            return fits_give_up(file);
        c = expected_size_clamp(&format_fits, c);
    }
    // The file ends at the cursor once the window shows what lies there; a cursor
    // whose next 8 bytes reach past the window waits for the next block.
    return c > w.end() - 8 ? DC_CONTINUE : DC_STOP;
}

void register_signatures_fits(format_stat_t *stat)
{
    register_signature(0, fits_magic, sizeof(fits_magic), header_check_fits, stat);
}

const format_desc_t format_fits = {
    "fits",
    "Flexible Image Transport System",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_fits};

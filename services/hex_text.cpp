/*
 * Conversion helpers for hexadecimal text and byte order. They work only on the caller's buffers
 * and keep no state between calls.
 */
#include "services/hex_text.h"

int BytesToHexString(const uint8_t *bytes, size_t count, SStringA &out)
{
    const size_t kMaxChars = 2048;
    out.Empty();
    for (size_t i = 0; i < count; i++) {
        // Checked before each append, so out never passes 2048 characters: with 1025 bytes, 1024
        // are written and -1 is returned.
        if (out.size() + 2 > kMaxChars)
            return -1;
        out.AppendFormat("%02X", bytes[i]);
    }
    return 0;
}

uint32_t HexStringToInt(const char *text)
{
    if (!text)
        return 0;
    // Only an uppercase "0X" prefix is skipped, and only lowercase letters count as digits: "ff"
    // gives 255, while "FF" gives 0.
    if (text[0] == '0' && text[1] == 'X')
        text += 2;
    uint32_t value = 0;
    for (; *text; text++) {
        char c = *text;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else
            break;
        // With more than eight digits, the earlier digits are shifted out and only the last 32
        // bits remain.
        value = (value << 4) | digit;
    }
    return value;
}

void SwapBytePairs(char *buffer, uint16_t length)
{
    // Stops at the last whole pair: the byte after an odd length is not ours.
    for (uint16_t i = 0; i + 1 < length; i += 2) {
        char c = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = c;
    }
}

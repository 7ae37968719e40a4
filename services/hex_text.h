#pragma once
// Small text and byte helpers of the machine-identity code.
#include "platform/kit/sstring.h"

#include <cstddef>
#include <cstdint>

// Each byte as "%02X" into out (cleared first); -1, with out holding what fitted,
// as soon as the text would pass 2048 characters, else 0.
int BytesToHexString(const uint8_t *bytes, size_t count, SStringA &out);

// Skips a leading "0X", then reads 0-9 and a-f up to the first other character.
uint32_t HexStringToInt(const char *text);

// Swaps bytes 0 and 1, 2 and 3, and so on; an odd last byte stays where it is.
void SwapBytePairs(char *buffer, uint16_t length);

/*
 * Forwards each direction to the platform's UTF-8 and wide-string converters.
 */
#include "app/ansi_text.h"

#include "platform/text_convert.h"

std::wstring AnsiToWide(std::string_view text)
{
    return utf8_to_wide(text);
}

std::string WideToAnsi(std::wstring_view text)
{
    return wide_to_utf8(text);
}

#pragma once
// Engine text (the ANSI code page, UTF-8 here) to the user interface's wide strings and
// back: file names, extensions, device paths and output folders cross here.
#include <string>
#include <string_view>

std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);

#pragma once
// INI files: "[section]" lines and "key = value" entries, read and written by name.
// Every white-space character is removed from a line before it is looked at, names
// compare with case, lines before the first section belong to none, the first
// matching section and the first matching key win. A write goes through the working
// copy IniBackupPath(file) and leaves it in place; it never creates the file itself.
#include <string>

// The value of key in section, or def when the file, the section or the key is
// missing, or when the entry has nothing after "=".
std::string IniReadString(std::string section, std::string key, std::string def, std::string fileName);
// The value's leading decimal number (0 when it does not start with one); def when
// the entry is missing or the number does not fit an int.
int IniReadInt(std::string section, std::string key, std::string fileName, int def);
double IniReadDouble(std::string section, std::string key, std::string fileName, double def);

// Sets key = value in section (replacing the first entry of the key, else adding it
// at the end of the first such section, else adding the section at the end of the
// file). False when anything failed; the file is rewritten only from a complete
// working copy.
bool IniWriteString(std::string section, std::string key, std::string value, std::string fileName);
bool IniWriteInt(std::string section, std::string key, std::string fileName, int value);
// Six significant digits, as a stream writes a double by default.
bool IniWriteDouble(std::string section, std::string key, std::string fileName, double value);

std::string IniStripBlanks(std::string text);
std::string IniBackupPath(std::string fileName);

// The C library's decimal conversion made safe: optional blanks and sign, then the
// leading digits; 0 when the text does not start with a number, fallback when the
// number does not fit an int.
int IniTextToInt(const std::string &text, int fallback);

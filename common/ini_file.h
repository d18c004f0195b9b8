#pragma once
// The system's own reader and writer of section-and-key text files (server files, modem files).
//
// Format: "[name]" opens a section (the rest of its line is ignored); "key=value" lines inside
// it, nothing trimmed (blanks around the key, '=' and in the value belong to them); a line that
// starts with ';' is a comment; lines before the first section are never found; empty lines and
// lines without '=' are passed over. Only the first section of a name is searched and within it
// the first line of a key wins. A CR before a line's LF (a file made on Windows) is dropped.
//
// The narrow reader and writer compare names exactly; the wide ones without regard to case.
// Paths are 16-bit; '\' separators are taken as '/' and the folders and file are matched
// without regard to letter case when the exact spelling does not exist.
//
// A write rewrites the whole file through a temporary file in the same folder and a rename, so
// a crash leaves either the old or the new file, never half of one.
#include <cstdint>
#include <string>

#include "common/calendar.h"

// The key's value into out (at most size - 1 characters, terminated), or the default when the
// file, section or key is missing. Returns the length of the text placed in out.
int IniGetString(const char* section, const char* key, const char* defaultText, char* out, int size,
                 const char16_t* path);
// The same value whole, however long (a zero byte in it ends it, as in the buffer read). Settings
// whose meaning a cut would change (addresses, allow-lists, paths) are read this way.
std::string IniGetString(const char* section, const char* key, const char* defaultText, const char16_t* path);
int IniGetStringW(const char16_t* section, const char16_t* key, const char16_t* defaultText, char16_t* out,
                  int size, const char16_t* path);

// Replaces the key's value, or adds the key at the end of its section, or adds the section and
// key at the end of the file (creating it). 1 written, 0 when the file cannot be written (it is
// then unchanged).
int IniSetString(const char* section, const char* key, const char* value, const char16_t* path);
int IniSetStringW(const char16_t* section, const char16_t* key, const char16_t* value, const char16_t* path);

// The typed readers read the value whole, so a long one is never cut into another number.
// A decimal number as atoi reads it; one past the int range is held to its end, not cut to 32 bits.
int IniGetInt(const char* section, const char* key, int defaultValue, const char16_t* path);
// The same read wide (held to the 64-bit range), for a key whose range check must see the number
// as written rather than what is left of it in an int.
int64_t IniGetInt64(const char* section, const char* key, int64_t defaultValue, const char16_t* path);
void IniSetInt(const char* section, const char* key, int value, const char16_t* path);           // "%d"
float IniGetFloat(const char* section, const char* key, float defaultValue, const char16_t* path);
void IniSetFloat(const char* section, const char* key, float value, const char16_t* path);       // "%f"
// "H:M:S"; negative parts become 0, then hour % 24, minute % 60, second % 60; the record's hour,
// minute and second are the default, its hundredths stay. Parts missing from the value keep
// the default's.
void IniGetTime(const char* section, const char* key, TimeRecord& inOut, const char16_t* path);
void IniSetTime(const char* section, const char* key, const TimeRecord& time, const char16_t* path);  // "%02d:%02d:%02d"
// "Y-M-D" without a range test; the record is the default; parts missing keep the default's.
void IniGetDate(const char* section, const char* key, DateRecord& inOut, const char16_t* path);
void IniSetDate(const char* section, const char* key, const DateRecord& date, const char16_t* path);  // "%d-%d-%d"

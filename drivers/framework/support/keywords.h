#pragma once
// Keyword tables for the type texts of read methods and the command texts of writes.
//
// Each entry says how much of the text it compares (compareLength characters, 0 = the whole
// keyword) and whether the text must be the keyword and nothing more (wholeText). The table says
// whether letter case counts. Entries are tried in order and the first match wins, so a longer
// keyword that shares its start with a shorter one ("RF" and "R") goes first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/framework/abi/port_records.h"

namespace drv {

enum class KeywordCase { Exact, IgnoreCase };

struct Keyword {
    const char* text;
    int32_t code;
    int32_t compareLength = 0;  // leading characters compared; 0 = strlen(text)
    bool wholeText = false;     // the text must end where the compared part ends
    bool listed = true;         // named in the "unknown keyword" text
};

struct KeywordTable {
    const Keyword* entries;
    size_t count;
    KeywordCase mode;

    template <size_t N>
    constexpr KeywordTable(const Keyword (&e)[N], KeywordCase m) : entries(e), count(N), mode(m) {}

    // The matching entry, or null.
    const Keyword* Find(const char* text) const;
    // Its code, or notFound.
    int32_t Lookup(const char* text, int32_t notFound = -1) const;
    // The listed keywords joined with ", " ("RCHK, SAMP").
    std::string List(const char* separator = ", ") const;
};

// Stores "<lead><keyword list>" as the port's failure text, for example with the lead
// "Write Command Input Error. Command = ". Answers result, so a driver writes
//   return RejectUnknownKeyword(port, table, "Write Command Input Error. Command = ", 2007);
int32_t RejectUnknownKeyword(LOCAL_PORT_STRUCT* port, const KeywordTable& table, const char* lead,
                             int32_t result);

}  // namespace drv

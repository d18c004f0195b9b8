#include "drivers/framework/support/keywords.h"

#include <cstring>
#include <strings.h>

#include "drivers/framework/core/error_text.h"

namespace drv {

const Keyword* KeywordTable::Find(const char* text) const {
    if (!text) text = "";
    size_t textLength = std::strlen(text);
    for (size_t i = 0; i < count; ++i) {
        const Keyword& k = entries[i];
        if (!k.text) continue;
        size_t n = k.compareLength > 0 ? static_cast<size_t>(k.compareLength) : std::strlen(k.text);
        if (textLength < n) continue;
        if (k.wholeText && textLength != n) continue;
        bool same = mode == KeywordCase::Exact ? std::strncmp(text, k.text, n) == 0
                                               : strncasecmp(text, k.text, n) == 0;
        if (same) return &k;
    }
    return nullptr;
}

int32_t KeywordTable::Lookup(const char* text, int32_t notFound) const {
    const Keyword* k = Find(text);
    return k ? k->code : notFound;
}

std::string KeywordTable::List(const char* separator) const {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (!entries[i].text || !entries[i].listed) continue;
        if (!out.empty()) out += separator;
        out += entries[i].text;
    }
    return out;
}

int32_t RejectUnknownKeyword(LOCAL_PORT_STRUCT* port, const KeywordTable& table, const char* lead,
                             int32_t result) {
    std::string text = lead ? lead : "";
    text += table.List();
    SetProtocolErrorMessage(port, text.c_str());
    return result;
}

}  // namespace drv

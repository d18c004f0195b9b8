#pragma once
// The texts of the port record and the read methods, and the driver's option text read by a
// table.
//
// The option text (80 bytes) and a method's type text (40 bytes) and station text (20 bytes) are
// fixed fields that need not end in a zero byte when they are full; these accessors copy them
// into terminated text, so no driver reads past a field.
//
// An option table names the comma-separated fields of the option text in order, each with its
// default and limits:
//   constexpr drv::OptionField kOptions[] = {{"check CRC", 1, 0, 1}, {"TCP", 0, 0, 1}};
//   int32_t values[2];
//   drv::ReadOptions(port, kOptions, values);
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/method_fields.h"

namespace drv {

template <size_t N>
struct FixedText {
    char text[N + 1] = {};
    const char* c_str() const { return text; }
    std::string_view view() const { return std::string_view(text); }
    bool empty() const { return text[0] == '\0'; }
    static FixedText From(const char* field) {
        FixedText t;
        if (field) std::memcpy(t.text, field, strnlen(field, N));
        return t;
    }
};

inline FixedText<LOCAL_PORT_OPTION_TEXT> OptionText(const LOCAL_PORT_STRUCT* port) {
    return FixedText<LOCAL_PORT_OPTION_TEXT>::From(port ? port->optionText : nullptr);
}
// Read byte by byte atomically: some drivers write the type text back while they read, and the
// user-interface thread draws it meanwhile (method_fields.h).
inline FixedText<sizeof(SCAN_METHOD_STRUCT{}.typeText)> TypeText(const SCAN_METHOD_STRUCT* method) {
    FixedText<sizeof(SCAN_METHOD_STRUCT{}.typeText)> t;
    if (method) LoadMethodText(method->typeText, t.text);
    return t;
}
inline FixedText<sizeof(SCAN_METHOD_STRUCT{}.stationText)> StationText(const SCAN_METHOD_STRUCT* method) {
    return FixedText<sizeof(SCAN_METHOD_STRUCT{}.stationText)>::From(method ? method->stationText : nullptr);
}

// One field of the option text. A field that is missing, empty, not a number or outside
// [minimum, maximum] takes the default.
struct OptionField {
    const char* name;
    int32_t defaultValue;
    int32_t minimum;
    int32_t maximum;
};

// Reads the fields of text in table order into values (count entries). Answers the number of
// fields that were present and valid.
int ReadOptionFields(const char* text, const OptionField* table, int count, int32_t* values, char separator = ',');

template <int N>
int ReadOptions(const LOCAL_PORT_STRUCT* port, const OptionField (&table)[N], int32_t (&values)[N],
                char separator = ',') {
    return ReadOptionFields(OptionText(port).c_str(), table, N, values, separator);
}

}  // namespace drv

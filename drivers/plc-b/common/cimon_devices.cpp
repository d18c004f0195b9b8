/*
 * Turns a device keyword and a typed address into the characters of a CIMON request. A driver
 * upper-cases the method's text, looks the keyword up, and uses the form found there both to check
 * the address and to write it, so that the check and the field width agree. Nothing here keeps
 * state: the device table is constant, and refusals leave their text on the port.
 */
#include "drivers/plc-b/common/cimon_devices.h"

#include "drivers/framework/core/error_text.h"
#include "drivers/framework/support/refusals.h"
#include "drivers/framework/support/write_address.h"

namespace cimon {

namespace {

constexpr Device kDevices[] = {
    {"X", 1, AddressForm::WordAndBit, false}, {"Y", 1, AddressForm::WordAndBit, false},
    {"M", 1, AddressForm::WordAndBit, false}, {"L", 1, AddressForm::WordAndBit, false},
    {"K", 1, AddressForm::WordAndBit, false}, {"F", 1, AddressForm::WordAndBit, false},
    {"T", 1, AddressForm::WordAndBit, false}, {"C", 1, AddressForm::WordAndBit, false},
    {"S", 1, AddressForm::Word, true},         {"D", 1, AddressForm::Word, true},
    {"Z", 1, AddressForm::Word, true},         {"TC", 2, AddressForm::Word, true},
    {"TS", 2, AddressForm::Word, true},        {"CC", 2, AddressForm::Word, true},
    {"CS", 2, AddressForm::Word, true},
};

void RefuseAddress(LOCAL_PORT_STRUCT* port, int32_t address) {
    drv::RefuseTypedWriteAddress(port, static_cast<uint32_t>(address));
}

}  // namespace

std::string UpperCase(const char* text, size_t limit) {
    std::string s;
    // The limit is tested before the character is read, so the text needs no terminator within
    // `limit`. Null gives an empty string.
    for (size_t i = 0; text && i < limit && text[i]; ++i) {
        const char c = text[i];
        s.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return s;
}

const Device* FindDevice(std::string_view keyword) {
    for (const Device& d : kDevices) {
        // The whole keyword is compared, so "TC" never matches "T" and the table's order does not
        // matter. The pointer refers to the constant table and is not to be freed.
        if (keyword == d.keyword) return &d;
    }
    return nullptr;
}

bool IsTimerCounterBit(std::string_view keyword) { return keyword == "T" || keyword == "C"; }

// All ten characters must be present, as no terminator is looked for. "1000000001" sets bits 0 and
// 9 and gives 0201h.
uint16_t BitCharsToWord(const char* tenChars) {
    uint16_t word = 0;
    for (int j = 0; j < 10; ++j) {
        if (tenChars[j] == '1') word = static_cast<uint16_t>(word | (1u << j));
    }
    return word;
}

drv::FrameWriter& PutKeyword(drv::FrameWriter& f, std::string_view keyword) {
    // Without this, an empty keyword would be indexed below. "D" goes out as "D0" and "TC" as it
    // is.
    if (keyword.empty()) return f.Fail();
    f.RawByte(static_cast<uint8_t>(keyword[0]));
    return f.RawByte(static_cast<uint8_t>(keyword.size() == 1 ? '0' : keyword[1]));
}

drv::FrameWriter& PutAddress(drv::FrameWriter& f, AddressForm form, int32_t word, int32_t bit) {
    // Both forms fill six characters: word 250 is "000250", while word 100 with bit 5 is "001005".
    // The bit is ignored in the word form.
    if (form == AddressForm::Word) return f.Decimal(word, 6);
    return f.Decimal(word, 5).Hex(static_cast<uint64_t>(bit), 1);
}

bool AddressFits(LOCAL_PORT_STRUCT* port, AddressForm form, int32_t word) {
    const int32_t limit = form == AddressForm::Word ? 999999 : 99999;
    if (word <= limit) return true;
    drv::RefuseTooLong(port, "Address", word, limit);
    return false;
}

bool WriteWordAddress(LOCAL_PORT_STRUCT* port, int32_t address, int32_t& word) {
    // When this fails the refusal text is already on the port, so the caller only has to stop and
    // return its result.
    if (drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), word)) return true;
    RefuseAddress(port, address);
    return false;
}

bool WriteBitAddress(LOCAL_PORT_STRUCT* port, int32_t address, int32_t& word, int32_t& bit) {
    if (drv::SplitBitAddress(static_cast<uint32_t>(address), word, bit)) return true;
    RefuseAddress(port, address);
    return false;
}

}  // namespace cimon

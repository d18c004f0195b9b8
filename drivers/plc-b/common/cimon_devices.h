#pragma once
// CIMON PLC devices as the CIMON drivers (serial and Ethernet) name them: the keyword of a read
// method or a write, how keyword and address go into a request, the timer/counter points, and
// the write address the operator typed.
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/frame_writer.h"

namespace cimon {

// The six address characters of a request.
enum class AddressForm : uint8_t {
    Word,        // "%06d": the word address (S, D, Z and the timer/counter words)
    WordAndBit,  // "%05d" and one hexadecimal digit: the word number, then "0" or the bit
};

struct Device {
    const char* keyword;
    uint8_t keywordClass;  // 1: single letters, 2: two-letter timer/counter words
    AddressForm form;
    bool wordDevice;       // a bit of it is written by reading the word and writing it back
};

// A keyword as the drivers compare it: the text upper-cased, at most `limit` characters of it.
std::string UpperCase(const char* text, size_t limit);

// The devices every CIMON driver knows, by their upper-case keyword; null for any other text.
// A driver with keywords of its own looks them up first.
const Device* FindDevice(std::string_view keyword);

// T and C are read as points of ten bit characters.
bool IsTimerCounterBit(std::string_view keyword);

// Ten characters of a timer/counter point: character j equal to '1' sets bit j.
uint16_t BitCharsToWord(const char* tenChars);

// The keyword as a request carries it: two characters, a one-letter keyword followed by '0'.
drv::FrameWriter& PutKeyword(drv::FrameWriter& f, std::string_view keyword);

// The address characters: "%06d" of the word, or "%05d" of the word and the bit digit. A number
// the field cannot carry marks the writer failed.
drv::FrameWriter& PutAddress(drv::FrameWriter& f, AddressForm form, int32_t word, int32_t bit = 0);

// False, with the port's failure text ("Request Too Long. Address = ..."), when the word is
// more than the form's field carries (999999, or 99999 before a bit digit).
bool AddressFits(LOCAL_PORT_STRUCT* port, AddressForm form, int32_t word);

// Write addresses. The host hands the number whose hexadecimal digits are the decimal address
// the operator typed (0250h is word 250; 1005h as a bit is word 100, bit 5). An address with a
// letter among those digits names no word: the panel's reading stopped at the letter and wrote
// another word (12A4h went to word 12), so it is refused here with the port's failure text and
// the caller answers PROTOCOL_BAD_ADDRESS.
bool WriteWordAddress(LOCAL_PORT_STRUCT* port, int32_t address, int32_t& word);
bool WriteBitAddress(LOCAL_PORT_STRUCT* port, int32_t address, int32_t& word, int32_t& bit);

}  // namespace cimon

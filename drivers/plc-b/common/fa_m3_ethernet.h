#pragma once
// The FA-M3 binary command set over Ethernet, as two plug-ins build it: the current build and
// the 2010 one, which knows no device F and stores through the old 16-bit cell addresses.
//
//   request  command, CPU number, body length (2), body
//   reply    command + 80h, end code, body length (2), body (read data, or a detail code)
//
// Reads: 11h of words (word devices, and bit devices named in upper case, 16 devices a word) or
// 01h of single bits (bit devices named in lower case, ten devices a cell by their decimal
// numbers). Writes: 12h of one word, 02h of one bit, a bit of a word device by reading the word
// and writing it back, and 61h for the keyword RESET, sent without waiting.
#include <cstdint>

#include "drivers/framework/abi/plugin_interface.h"

namespace fa_m3 {

struct EthernetBuild {
    const char* title;
    bool hasDeviceF;        // F (06h) in both keyword tables and among the word devices
    bool cellsCutTo16Bits;  // the old stores reach cells 0..65535 only
};

int32_t EthernetInit(LOCAL_PORT_STRUCT* port);
int32_t EthernetRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex, const EthernetBuild& build);
int32_t EthernetWriteWord(LOCAL_PORT_STRUCT* port, int32_t address, double value, const char* extra1,
                          const EthernetBuild& build);
int32_t EthernetWriteBit(LOCAL_PORT_STRUCT* port, int32_t address, uint16_t value, const char* extra1,
                         const EthernetBuild& build);
void DrawEthernetMethodTitle(VlDrawContext* dc, int32_t x, int32_t y);

}  // namespace fa_m3

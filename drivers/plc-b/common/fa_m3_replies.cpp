#include "drivers/plc-b/common/fa_m3_replies.h"

#include "drivers/framework/core/error_text.h"
#include "drivers/framework/core/stores.h"
#include "drivers/framework/support/text_table.h"

namespace fa_m3 {

namespace {

const drv::CodeText kEndCodes[] = {
    {0x01, "CPU Error. CPU No = 1 ~ 4. Error Code = %02X, %02X", nullptr},
    {0x02, "Command Does Not Exist. Error Code = %02X, %02X", nullptr},
    {0x03, "Device Name Does Not Exist. Error Code = %02X, %02X", nullptr},
    {0x04, "Value Outside The Setting Range. Error Code = %02X, %02X", nullptr},
    {0x05, "Data Count Out Of Range. Data Count = 1 ~ 64. Error Code = %02X, %02X", nullptr},
    {0x06, "Monitor Error. Error Code = %02X, %02X", nullptr},
    {0x07, "Not a Basic CPU. Error Code = %02X, %02X", nullptr},
    {0x08, "Parameter Error. Error Code = %02X, %02X", nullptr},
    {0x41, "Communication Error. Error Code = %02X, %02X", nullptr},
    {0x42, "Checksum Error. Error Code = %02X, %02X", nullptr},
    {0x43, "Internal Buffer Overflow. Error Code = %02X, %02X", nullptr},
    {0x44, "Timeout While Receiving Characters. Error Code = %02X, %02X", nullptr},
    {0x51, "Timeout Error. Error Code = %02X, %02X", nullptr},
    {0x52, "Cpu Processing Error. Error Code = %02X, %02X", nullptr},
    {0xF1, "Internal Error. Error Code = %02X, %02X", nullptr},
};
constexpr drv::CodeText kUnknown{0, "Unknown Error. Error Code = %02X, %02X", nullptr};

uint16_t PackBits(const uint8_t* items, int32_t count, int32_t firstBit, uint8_t on) {
    uint16_t bits = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (items[i] == on) bits = static_cast<uint16_t>(bits | (1u << (firstBit + i)));
    }
    return bits;
}

}  // namespace

int32_t ReportEndCode(LOCAL_PORT_STRUCT* port, uint8_t endCode, uint8_t detail) {
    SetProtocolErrorText(port, drv::CodeTextFor(kEndCodes, endCode, kUnknown), endCode, detail);
    return PROTOCOL_DRIVER_ERROR;
}

void StoreDecades(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const uint8_t* items, int32_t cells,
                  uint8_t on, bool next) {
    if (cells <= 0) return;
    PokeValueFromInt64(port, method, method->bufferAddress, PackBits(items, 9, 1, on));
    for (int32_t k = 1; k < cells; ++k) {
        PokeValueFromInt64(port, method, method->bufferAddress + k, PackBits(items + 10 * k - 1, 10, 0, on));
    }
    if (next) PokeValueFromInt64(port, method, method->bufferAddress + cells, items[10 * cells - 1] == on ? 1 : 0);
}

}  // namespace fa_m3

// DriverWriteBit and DriverWriteWord of the card drivers whose commands use the write address for
// some commands only (common/card_write.h): the whole address as it came, a bit as 0.0 or 1.0 and
// the station cut to 16 bits, to the plug-in's cards::WriteTransaction, which turns the address
// back into the number typed (drv::TypedWriteAddress) where its command uses it.
#include "drivers/cards/common/card_write.h"
#include "drivers/framework/driver.h"

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char*) {
    return cards::WriteTransaction(port, static_cast<uint16_t>(station), address, extra1 ? extra1 : "",
                                   value ? 1.0 : 0.0, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char*) {
    return cards::WriteTransaction(port, static_cast<uint16_t>(station), address, extra1 ? extra1 : "", value,
                                   extra2);
}

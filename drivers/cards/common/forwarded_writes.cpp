// DriverWriteBit and DriverWriteWord of the card drivers that hand the write on as it came
// (compiled into each plug-in that lists it in its SOURCES): the station and the address cut to 16
// bits, a bit as 0.0 or 1.0, to the plug-in's own cards::WriteTransaction (common/card_write.h).
#include "drivers/cards/common/card_write.h"
#include "drivers/framework/driver.h"

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, cards::WriteTransaction);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, cards::WriteTransaction);
}

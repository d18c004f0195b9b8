// A driver with the faults the reply fuzzer exists to find, chosen by the read method's type text:
//   CODE   answers 1000 + the reply's length, a result the host does not know for most lengths
//   CELL   stores the reply's first byte at the buffer address plus 100 times that byte, far past
//          the port's memory for a large byte
//   LEN    takes the reply's first byte as an index into an eight-entry table without a test,
//          a read past the table that only a sanitizer sees
//   other  stores the first byte at the buffer address: no fault
// A read sends "?" and the type text, answers 2 until a reply arrives and 1001 after a second.
#include <cstring>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

struct State {
    uint32_t sentAt = 0;
};

const uint8_t kTable[8] = {1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "FUZZ FIXTURE"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<State>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext*, int32_t, int32_t) {}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<State>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        char request[48] = "?";
        std::strncat(request, m->typeText, sizeof request - 2);
        CallPlcDeviceWriteContinue(&port->device, request, static_cast<int32_t>(std::strlen(request)));
        st->sentAt = plat::TickCount();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    uint8_t reply[64];
    int32_t n = CallPlcDeviceReadContinue(&port->device, reinterpret_cast<char*>(reply), sizeof reply);
    if (n <= 0) return plat::TickCount() - st->sentAt > 1000 ? PROTOCOL_TIMEOUT : PROTOCOL_PENDING;
    if (std::strcmp(m->typeText, "CODE") == 0) return 1000 + n;
    if (std::strcmp(m->typeText, "CELL") == 0) {
        PokeWord(port, m->bufferAddress + 100 * reply[0], reply[0]);
    } else if (std::strcmp(m->typeText, "LEN") == 0) {
        PokeWord(port, m->bufferAddress, kTable[reply[0]]);
    } else {
        PokeWord(port, m->bufferAddress, reply[0]);
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

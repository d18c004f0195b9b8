// A driver with the faults the reply fuzzer exists to find, chosen by the read method's type text:
//   CODE   answers 1000 + the reply's length, a result the host does not know for most lengths
//   CELL   stores the reply's first byte at the buffer address plus 100 times that byte, far past
//          the port's memory for a large byte
//   LEN    takes the reply's first byte as an index into an eight-entry table without a test,
//          a read past the table that only a sanitizer sees
//   UDP    as other, but through a UDP socket of its own (bound at the second address of the
//          option text "a.b.c.d:port a.b.c.d:port", sending to the first), and answering 3, so
//          the results tell its good reads from the others'
//   other  stores the first byte at the buffer address: no fault
// A read sends "?" and the type text, answers 2 until a reply arrives and 1001 after a second.
// Writes are refused (2006), so a round reaches a good result only by a read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

struct State {
    uint32_t sentAt = 0;
    int udp = -1;
    sockaddr_in peer{};
    ~State() {
        if (udp >= 0) ::close(udp);
    }
};

bool Endpoint(const char* text, sockaddr_in& out) {
    unsigned a, b, c, d, port;
    if (std::sscanf(text, "%u.%u.%u.%u:%u", &a, &b, &c, &d, &port) != 5) return false;
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = htonl(a << 24 | b << 16 | c << 8 | d);
    out.sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

// The socket, bound once per port at the option text's second address.
bool OpenUdp(LOCAL_PORT_STRUCT* port, State& st) {
    if (st.udp >= 0) return true;
    const auto option = drv::OptionText(port);
    const char* blank = std::strchr(option.c_str(), ' ');
    sockaddr_in local{};
    if (!blank || !Endpoint(option.c_str(), st.peer) || !Endpoint(blank + 1, local)) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return false;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(s);
        return false;
    }
    st.udp = s;
    return true;
}

const uint8_t kTable[8] = {1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "FUZZ FIXTURE"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<State>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext*, int32_t, int32_t) {}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<State>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const bool udp = std::strcmp(m->typeText, "UDP") == 0;
    if (!port->readPending) {
        char request[48] = "?";
        std::strncat(request, m->typeText, sizeof request - 2);
        const auto length = static_cast<int32_t>(std::strlen(request));
        if (!udp) {
            CallPlcDeviceWriteContinue(&port->device, request, length);
        } else if (!OpenUdp(port, *st) || ::sendto(st->udp, request, static_cast<size_t>(length), 0,
                                                   reinterpret_cast<const sockaddr*>(&st->peer), sizeof st->peer) != length) {
            return PROTOCOL_DRIVER_ERROR;
        }
        st->sentAt = plat::TickCount();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    uint8_t reply[64];
    int32_t n = udp ? static_cast<int32_t>(::recv(st->udp, reply, sizeof reply, 0))
                    : CallPlcDeviceReadContinue(&port->device, reinterpret_cast<char*>(reply), sizeof reply);
    if (n <= 0) return plat::TickCount() - st->sentAt > 1000 ? PROTOCOL_TIMEOUT : PROTOCOL_PENDING;
    if (std::strcmp(m->typeText, "CODE") == 0) return 1000 + n;
    if (std::strcmp(m->typeText, "CELL") == 0) {
        PokeWord(port, m->bufferAddress + 100 * reply[0], reply[0]);
    } else if (std::strcmp(m->typeText, "LEN") == 0) {
        PokeWord(port, m->bufferAddress, kTable[reply[0]]);
    } else {
        PokeWord(port, m->bufferAddress, reply[0]);
    }
    return udp ? PROTOCOL_NOT_COUNTED : PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_DRIVER_ERROR;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_DRIVER_ERROR;
}

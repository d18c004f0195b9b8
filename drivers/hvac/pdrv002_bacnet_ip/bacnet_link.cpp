#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_link.h"

#include <atomic>

#include "drivers/framework/driver.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_services.h"

namespace bacnet {
namespace {
std::atomic<int32_t> linkHandle{0};
}  // namespace

int SendBvlcFrame(LOCAL_PORT_STRUCT* port, const uint8_t* npdu, int npduLength) {
    uint8_t frame[kMaxBvlcFrame];
    const int n = FrameBvlcUnicast(frame, sizeof frame, npdu, npduLength);
    if (n < 0) return -1;
    CallPlcDeviceWriteContinue(&port->device, frame, n);
    return n;
}

int SendBvlcUnicastPdu(const BacnetAddress*, const NpduData*, const uint8_t* pdu, int pduLength,
                       LOCAL_PORT_STRUCT* port) {
    if (pduLength < 0 || pduLength + 17 >= kMaxBvlcFrame + 1) return -4;
    return SendBvlcFrame(port, pdu, pduLength);
}

int SendWhoIs(LOCAL_PORT_STRUCT* port) {
    BacnetAddress broadcast;
    GetBroadcastAddress(&broadcast);
    NpduData npdu;
    InitNpduData(&npdu, false, 0);
    uint8_t pdu[kMaxNpduHeader + 16];
    int n = EncodeNpdu(pdu, &broadcast, nullptr, &npdu);
    n += EncodeWhoIs(pdu + n, 0, static_cast<int32_t>(kMaxInstance));
    return SendBvlcUnicastPdu(&broadcast, &npdu, pdu, n, port);
}

int SendWhoIsGlobal(LOCAL_PORT_STRUCT* port) { return SendWhoIs(port); }

bool IsLinkHandleSet() { return linkHandle.load() != 0; }

int32_t ClearLinkHandle(int32_t value) {
    linkHandle.store(0);
    return value;
}

}  // namespace bacnet

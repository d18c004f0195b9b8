#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_npdu.h"

#include <cstring>

#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_tags.h"

namespace bacnet {

void InitNpduData(NpduData* npdu, bool expectingReply, int32_t priority) {
    if (!npdu) return;
    *npdu = NpduData{};
    npdu->dataExpectingReply = expectingReply ? 1 : 0;
    npdu->priority = priority;
}

void CopyNpduData(NpduData* destination, const NpduData& source) {
    if (destination) *destination = source;
}

int EncodeNpdu(uint8_t* p, const BacnetAddress* destination, const BacnetAddress* source, const NpduData* npdu) {
    if (!p || !npdu) return 0;
    const bool toNetwork = destination && destination->network;
    const bool fromNetwork = source && source->network;
    p[0] = npdu->protocolVersion;
    uint8_t control = 0;
    if (npdu->networkLayerMessage) control |= 0x80;
    if (toNetwork) control |= 0x20;
    if (fromNetwork) control |= 0x08;
    if (npdu->dataExpectingReply) control |= 0x04;
    control |= static_cast<uint8_t>(npdu->priority & 0x03);
    p[1] = control;
    int n = 2;
    auto specifier = [&](const BacnetAddress& a) {
        n += PutBigEndianWord(p + n, a.network);
        const uint8_t len = a.length > 7 ? 7 : a.length;
        p[n++] = len;
        std::memcpy(p + n, a.address, len);
        n += len;
    };
    if (toNetwork) specifier(*destination);
    if (fromNetwork) specifier(*source);
    if (toNetwork) p[n++] = npdu->hopCount;
    if (npdu->networkLayerMessage) {
        p[n++] = static_cast<uint8_t>(npdu->messageType);
        if (npdu->messageType >= 0x80) n += PutBigEndianWord(p + n, npdu->vendorId);
    }
    return n;
}

int DecodeNpdu(const uint8_t* p, int length, BacnetAddress* destination, BacnetAddress* source, NpduData* npdu) {
    if (!p || !npdu) return 0;
    if (length < 2) return -1;
    BacnetAddress dest, src;
    NpduData d;
    d.protocolVersion = p[0];
    const uint8_t control = p[1];
    d.networkLayerMessage = (control & 0x80) ? 1 : 0;
    d.dataExpectingReply = (control & 0x04) ? 1 : 0;
    d.priority = control & 0x03;
    int n = 2;
    auto specifier = [&](BacnetAddress& a) {
        if (length < n + 3) return false;
        GetBigEndianWord(p + n, &a.network);
        n += 2;
        a.length = p[n++];
        if (a.length > 7 || length < n + a.length) return false;
        std::memcpy(a.address, p + n, a.length);
        n += a.length;
        return true;
    };
    if ((control & 0x20) && !specifier(dest)) return -1;
    if ((control & 0x08) && !specifier(src)) return -1;
    d.hopCount = 0;
    if (dest.network) {
        if (length < n + 1) return -1;
        d.hopCount = p[n++];
    }
    d.messageType = 256;
    if (d.networkLayerMessage) {
        if (length < n + 1) return -1;
        d.messageType = p[n++];
        if (d.messageType >= 0x80) {
            if (length < n + 2) return -1;
            GetBigEndianWord(p + n, &d.vendorId);
            n += 2;
        }
    }
    if (destination) *destination = dest;
    if (source) *source = src;
    *npdu = d;
    return n;
}

void GetBroadcastAddress(BacnetAddress* address) {
    if (!address) return;
    *address = BacnetAddress{};
    address->macLength = 6;
    std::memset(address->mac, 0xFF, 6);
    address->network = 0xFFFF;
}

int FrameBvlcUnicast(uint8_t* frame, int room, const uint8_t* npdu, int npduLength) {
    const int total = npduLength + kBvlcHeader;
    if (!frame || npduLength < 0 || (npduLength && !npdu) || total > kMaxBvlcFrame || total > room) return -1;
    frame[0] = 0x81;
    frame[1] = 0x0A;
    PutBigEndianWord(frame + 2, static_cast<uint16_t>(total));
    std::memmove(frame + kBvlcHeader, npdu, static_cast<size_t>(npduLength));
    return total;
}

}  // namespace bacnet

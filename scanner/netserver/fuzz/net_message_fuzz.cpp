// Fuzz target of the network frame parser: any bytes, as one frame and as a stream cut at ETX
// bytes the way the duplex link walks a datagram. A frame built from the input's own text must
// parse back to its command and sequence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "scanner/netserver/net_message.h"

namespace {

void ParseOne(const uint8_t* data, size_t size) {
    NetMessage m;
    InitNetMessage(m);
    if (ParseNetMessage(m, data, static_cast<int32_t>(size))) {
        // Whatever was accepted must be readable within its bounds.
        if (m.block && m.blockDecoded) {
            volatile uint8_t sum = 0;
            for (int32_t i = 0; i < m.blockLength; ++i) sum = static_cast<uint8_t>(sum + m.block[i]);
        }
        if (m.text) (void)std::strlen(m.text.get());
        (void)std::strlen(m.nodeName);
        (void)std::strlen(m.extra1);
        (void)std::strlen(m.tag);
    }
    FreeNetMessage(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    ParseOne(data, size);

    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0x03) continue;
        ParseOne(data + start, i + 1 - start);
        start = i + 1;
    }

    if (size >= 4 && size - 4 <= 65535) {
        const uint16_t command = static_cast<uint16_t>(data[0] | (data[1] << 8));
        const uint16_t sequence = static_cast<uint16_t>(data[2] | (data[3] << 8));
        NetFrameBuffer frame;
        BuildNetMessage(frame, command, sequence, data + 4, static_cast<uint16_t>(size - 4));
        NetMessage m;
        InitNetMessage(m);
        if (!frame.frame || !ParseNetMessage(m, frame.frame.get(), frame.length) || m.command != command ||
            m.sequence != sequence) {
            std::abort();
        }
        FreeNetMessage(m);
    }
    return 0;
}

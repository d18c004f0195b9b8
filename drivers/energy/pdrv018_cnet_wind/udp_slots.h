#pragma once
// The wind-turbine link's own UDP sockets: one per use (read request, the two read replies, DATA,
// alarm request, alarm reply, TIME), each bound to its fixed port when a request first needs it
// and kept until the port stops. Datagrams are taken whole and handed on byte by byte to the
// reply collector whoever sent them (a turbine may answer through a gateway or a second
// interface: the frame's own node byte tells whose it is); empty datagrams are passed over.
#include <cstdint>

namespace cnet {

class UdpSlots {
public:
    static constexpr int kSlots = 7;
    static constexpr int32_t kDatagramRoom = 5000;

    enum class Opened { Ok, NoSocket, NoBind };

    UdpSlots();
    ~UdpSlots();
    UdpSlots(const UdpSlots&) = delete;
    UdpSlots& operator=(const UdpSlots&) = delete;

    // The local address the sockets bind to (a.b.c.d packed, a in the high byte); 0, the default,
    // binds every local address.
    void SetLocalAddress(uint32_t address) { local_ = address; }

    // Opens and binds the slot's socket (a slot once open answers Ok at once); its receive buffer
    // holds 60000 bytes so replies queue while the scan step is elsewhere.
    Opened Open(int slot, uint16_t port);
    bool IsOpen(int slot) const;
    void CloseAll();

    // Sends the bytes to address:port from the slot's socket; false when it cannot.
    bool Send(int slot, uint32_t address, uint16_t port, const uint8_t* bytes, int32_t count);

    // Takes the next datagram waiting on the slot, when none is held; answers its size (0 when
    // none is waiting). Never waits.
    int32_t Receive(int slot);
    const uint8_t* Held() const { return datagram_; }
    int32_t HeldCount() const { return held_ - taken_; }
    // Hands on up to `room` bytes of the datagram held.
    int32_t Take(uint8_t* into, int32_t room);
    // Forgets what is left of the datagram held (a frame is complete: the datagram carried it).
    void DropHeld() { held_ = taken_ = 0; }

private:
    int sockets_[kSlots];
    uint32_t local_ = 0;
    uint8_t datagram_[kDatagramRoom];
    int32_t held_ = 0;
    int32_t taken_ = 0;
};

}  // namespace cnet

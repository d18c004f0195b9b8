#pragma once
// What a device has received but the driver has not taken yet. Drivers collect most replies one
// byte per read; asking the kernel for each byte cost a queue query and a receive per byte (58
// system calls for a 29-byte Modbus reply). The COM, TCP client, TCP server and UDP kinds instead
// take what is there in one call into this area and serve the following reads from it.
//
// Bytes are handed out in the order they came and nothing is added or lost on the way: a clear
// drops what is held together with what the kernel holds, and a new connection starts empty. The
// kinds show received bytes in the code view when they hand them to the driver, so the view lists
// exactly what it listed when every byte came straight from the kernel.
#include <cstdint>
#include <cstring>

class ReadAhead {
public:
    static constexpr int kCapacity = 1024;

    int Held() const { return end_ - start_; }
    void Drop() { start_ = end_ = 0; }

    // Up to `maximum` held bytes, oldest first.
    int Take(uint8_t* out, int maximum) {
        int n = Held() < maximum ? Held() : maximum;
        if (n <= 0) return 0;
        std::memcpy(out, bytes_ + start_, static_cast<size_t>(n));
        start_ += n;
        if (start_ == end_) Drop();
        return n;
    }

    // A read of up to `maximum` bytes: the held ones first and, when they do not reach it, one
    // receive of what the device has. A read too large for the area receives straight into `out`.
    // receive(into, capacity) answers the bytes it stored, or 0 or less for none; it must not wait.
    template <typename Receive>
    int Read(uint8_t* out, int maximum, Receive&& receive) {
        if (out == nullptr || maximum <= 0) return 0;
        int n = Take(out, maximum);
        if (n == maximum) return n;
        const int rest = maximum - n;  // nothing is held from here on
        if (rest >= kCapacity) {
            const int got = receive(out + n, rest);
            return got > 0 ? n + got : n;
        }
        const int got = receive(bytes_, kCapacity);
        if (got > 0) end_ = got;
        return n + Take(out + n, rest);
    }

    // What one TakeAll hands over at most: a peer that never stops sending costs its port the
    // throughput, not the port's cycle (and with it the watchdog, which waits for every port
    // thread to loop).
    static constexpr int kTakeAllLimit = 64 * kCapacity;

    // Everything held and what the device has, each byte to take(byte) in order; the count. The
    // device is received from until a receive comes back short or kTakeAllLimit bytes were taken
    // in this call; the rest waits in the device for the next call, so a frame that spans two
    // calls is handed over whole and in order. The secure channel takes its raw bytes this way.
    template <typename Receive, typename TakeByte>
    int TakeAll(Receive&& receive, TakeByte&& take) {
        for (int i = start_; i < end_; ++i) take(bytes_[i]);
        int count = Held();
        Drop();
        while (count < kTakeAllLimit) {
            const int room = kTakeAllLimit - count < kCapacity ? kTakeAllLimit - count : kCapacity;
            const int got = receive(bytes_, room);
            if (got <= 0) break;
            for (int i = 0; i < got; ++i) take(bytes_[i]);
            count += got;
            if (got < room) break;
        }
        return count;
    }

private:
    uint8_t bytes_[kCapacity];
    int start_ = 0;
    int end_ = 0;
};

// The receives the kinds hand to ReadAhead: what a stream socket or a (non-blocking) serial line
// has right now, at most `capacity` bytes; 0 when nothing is there, the peer has gone or the call
// failed.
int ReceiveFromSocketNow(int socket, uint8_t* into, int capacity);
int ReadFromLineNow(int fd, uint8_t* into, int capacity);

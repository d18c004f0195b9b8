#pragma once
// The parts of a serial line the COM device drives beside plain reads and writes: the RTS and DTR
// lines that key a half-duplex transmitter, the break state, the driver's own RTS toggling
// (RS-485 mode), the key delays and the wait for the transmitter to run empty.
//
// They sit behind this small interface because pseudo-terminals refuse the modem-line ioctls: the
// tests put a recording line in its place and check the keying order and delays, while the bytes
// still travel through a real pseudo-terminal.
#include <cstdint>

class SerialLineControl {
public:
    virtual ~SerialLineControl() = default;
    virtual bool SetRts(int fd, bool on);
    virtual bool SetDtr(int fd, bool on);
    virtual bool SetBreak(int fd, bool on);
    // Lets the serial driver raise RTS around each transmission by itself.
    virtual bool EnableRtsToggle(int fd);
    // A key delay. The panel counted these in busy-wait units of about a microsecond; here a unit
    // is one microsecond of real time, slept, so the optimiser cannot take it away and the CPU
    // stays free.
    virtual void KeyDelay(int32_t units);
    // Waits until the output queue is empty and, when the driver can tell, the transmitter's
    // shift register too (so a key line is not dropped under the last byte); gives up after
    // limitMs. Answers true when the line ran empty in time.
    virtual bool WaitTransmitEmpty(int fd, uint32_t limitMs);
};

// The line control the COM devices use; the real one unless a test installed its own.
SerialLineControl& ActiveSerialLine();
// Installs a replacement (nullptr restores the real one). The caller keeps ownership.
void SetSerialLineControl(SerialLineControl* control);

#pragma once
// The 3964R transmission procedure, run from the side that starts every transfer:
//   1. STX alone; the partner answers DLE.
//   2. Our telegram with every DLE doubled, DLE ETX and, with the block check on, the XOR of every
//      byte sent before it; the partner acknowledges with DLE and opens its reaction with STX.
//   3. DLE to that STX; the partner's telegram follows up to an undoubled DLE ETX and its check.
//   4. DLE to acknowledge it, or DLE STX when the next transfer follows at once (its STX is the
//      one of step 1).
// A handshake byte that is not the one awaited ends the transfer with 1000 and nothing more is
// sent. Every send resets the reply and restarts the port's response timer, so a read that steps
// the procedure call by call has each step bounded by the read time-out.
//
// The procedure runs either way: Step takes what has arrived and answers 2 while it waits (reads),
// Await waits within the call against a deadline of the caller's (writes). The partner's telegram
// is collected into the port's own receive area and left there with its DLEs undoubled.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/collector.h"

namespace plca {

namespace r3964 {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kDle = 0x10;

// XOR of bytes [0, n): the block check of a telegram as it goes over the line (a doubled DLE
// counts twice, so it cancels; the closing DLE ETX counts).
uint8_t BlockCheck(const uint8_t* bytes, int32_t n);

// The body as it goes over the line: every DLE doubled, then DLE ETX and, with blockCheck, the
// check. Answers the length, or -1 (nothing usable written) when out has not the room.
int32_t FrameTelegram(const uint8_t* body, int32_t n, bool blockCheck, uint8_t* out, int32_t room);

// Undoes the doubling of a telegram as received, in place: a DLE that follows a kept DLE is
// dropped. A lone DLE (before the closing ETX, or a partner's slip) is kept. Answers the length.
int32_t UndoubleInPlace(uint8_t* bytes, int32_t n);

}  // namespace r3964

class Link3964R {
public:
    enum class Phase : uint8_t { AwaitDle, AwaitDleStx, AwaitTelegram };

    void SetBlockCheck(bool on) { blockCheck_ = on; }
    bool BlockCheckOn() const { return blockCheck_; }
    Phase CurrentPhase() const { return phase_; }

    // Opens a transfer: STX alone, optionally after the port's input is cleared.
    void Open(LOCAL_PORT_STRUCT* port, bool clearInputFirst = false);
    // Acknowledges the partner's telegram with DLE, or with DLE STX, which opens the next transfer.
    void Acknowledge(LOCAL_PORT_STRUCT* port, bool openNext = false);

    // Carries the open transfer on with body[0..n) as our telegram (sent once the partner's DLE is
    // in). Answers 2 while waiting (Step only), 1000 for a wrong handshake byte, the deadline's
    // time-out result, 2003 when the receive area fills or the framed telegram does not fit the
    // transmit area (nothing of it sent), or drv::kFrameComplete with the partner's telegram in
    // the port's receive area.
    int32_t Step(LOCAL_PORT_STRUCT* port, const uint8_t* body, int32_t n);  // the port's read time-out
    int32_t Await(LOCAL_PORT_STRUCT* port, const uint8_t* body, int32_t n, const drv::Deadline& deadline);

    // The partner's telegram after kFrameComplete: DLEs undoubled, DLE ETX and the check included.
    const uint8_t* Telegram(const LOCAL_PORT_STRUCT* port) const {
        return reinterpret_cast<const uint8_t*>(port->replyBuffer);
    }
    int32_t TelegramLength() const { return length_; }
    // With the block check on: the check byte received and the one computed over the telegram as
    // it came over the line.
    uint8_t ReceivedCheck() const { return received_; }
    uint8_t ComputedCheck() const { return computed_; }

private:
    int32_t Run(LOCAL_PORT_STRUCT* port, const uint8_t* body, int32_t n, const drv::Deadline& deadline,
                bool blocking);
    void Send(LOCAL_PORT_STRUCT* port, const uint8_t* bytes, int32_t n, int32_t expect, bool clearInputFirst);

    Phase phase_ = Phase::AwaitDle;
    bool blockCheck_ = true;
    int32_t length_ = 0;
    uint8_t received_ = 0;
    uint8_t computed_ = 0;
};

}  // namespace plca

#pragma once
// The CCU2 layer of Xantrex inverters: frames, keywords, the two-step login, the reply check with
// the inverter's error texts, and the value store.
//
//   frame   10 02 command data 10 03 bcc     every 10h in the data doubled; bcc = XOR of the
//                                            command and the data bytes before doubling
//   reply   02 command data 03 bcc           as it lies once the escapes are removed (or as a
//                                            gateway hands it over)
//
// Before its first command on a port the driver logs in: a 37h frame with 4E 21 and the password
// sign, whose reply carries the challenge, then one with 4E 22 and the sign XOR the challenge.
// Five time-outs since the last login start it again.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace energy::ccu2 {

enum LoginState : int32_t { kSignNext = 0, kAnswerNext = 1, kLoggedIn = 2 };
// commandCode of the two login steps; every other code is the command byte itself.
constexpr int32_t kPasswordSign = 0, kChallengeAnswer = 1;
constexpr int32_t kPasswordSize = 81;

struct Session {
    int32_t loginState = kSignNext;
    int32_t commandCode = kPasswordSign;
    char password[kPasswordSize] = "BELMURO";
    uint32_t challenge = 0;
    int32_t timeoutCount = 0;
    int32_t timeoutLimit = 5;
};

// The read command of a type text (23h, the status, for any text no keyword starts).
int32_t ParseReadCommand(const char* typeText);
// The write command of an extra text, or -1.
int32_t ParseWriteCommand(const char* extra1);
// The write commands whose frame carries the write's address (EXT, ID).
bool WriteUsesAddress(int32_t command);
// EXT, ID and GOAL carry the written value (as an integer); the other write commands take none.
bool WriteUsesValue(int32_t command);
// "Write Command Input Error. Write Command = DO" and 2007.
int32_t RefuseWriteCommand(LOCAL_PORT_STRUCT* port);

// The sum of the password's first characters (at most 80), each a signed byte.
uint32_t PasswordSign(const char* password);

// The code the next request of a read carries: a login step while not logged in, else the read.
int32_t NextReadCode(const Session& session, const char* typeText);

// What a request carries besides its command: the read's start address or the write's parameter
// address, and a write's value.
struct RequestFields {
    uint16_t address = 0;
    uint32_t value = 0;
};

// The frame of the session's commandCode (a login step, a read or, with write set, a write) at
// out. Answers its length, or -2003 when it does not fit the room. secretAt/secretLength: where
// the login frames carry the sign (0 length otherwise), for the code view to hide.
int32_t BuildFrame(uint8_t* out, int32_t room, const Session& session, bool write, const RequestFields& fields,
                   int32_t* secretAt, int32_t* secretLength);

// Checks a reply in the order of the device's rules (each refusal sets its text and answers
// 2007); on the password-sign step takes the challenge. 1 when good.
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, Session& session, const uint8_t* reply, int32_t count,
                        uint16_t address);

// Stores a good read reply from cell on (login steps and writes store nothing).
void StoreReplyValues(LOCAL_PORT_STRUCT* port, const Session& session, const uint8_t* reply, int32_t count,
                      int32_t cell);

// After a good reply: moves the login on. Answers true when the exchange is finished (logged in
// before the reply), false when another request is due with the session's new commandCode
// (the login answer, or the command itself once logged in).
bool AdvanceAfterReply(Session& session, int32_t command);

// A read or write time-out: counted, and the login starts again at the limit.
void CountTimeout(Session& session);

}  // namespace energy::ccu2

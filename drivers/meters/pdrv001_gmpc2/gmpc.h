#pragma once
// GMPC-II: the byte-oriented master/slave protocol of one maker's protection relays, power
// meters and remote units. What every model shares: the frame, the reply checks, the blocking
// command exchanges, the reply values and the table of model sets.
//
// Frame (requests and replies alike; values big-endian):
//   FF 00 station L  command [parameters] check
// L counts the bytes from the command up to the byte before the check byte, so a frame is L + 5
// bytes; the check byte is the 8-bit sum of the bytes from the station on. Requests with
// parameters end them with an inner check byte, the sum of the bytes from the command on.
// A reply echoes the command's low nibble; A0h accepts a write, A1h carries an error number.
//
// Each model keyword (a read method's type text, a write's Extra1 text, compared whole without
// regard to case) brings a model set: its request builder, reply checker, reply parser and write
// commands. One file per set; gmpc_models.cpp lists them.
#include <cstdint>
#include <initializer_list>

#include "drivers/framework/driver.h"

namespace gmpc {

constexpr int32_t kReceiveLimit = 1024;
constexpr uint8_t kAccepted = 0xA0;   // write accepted
constexpr uint8_t kErrorReply = 0xA1; // error number in byte 5

// The driver's per-port block: scratch of the settings commands, which read the device's
// settings, change one and send them all back.
struct PortState {
    uint32_t settingsImage[12] = {};
};

// ---- A complete reply --------------------------------------------------------------------------

// The reply bytes held and their number. Readers answer 0 for bytes not received, so nothing is
// read past the reply; the data maps test the length first where their Parts say so.
struct Reply {
    const uint8_t* rx = nullptr;
    int32_t n = 0;

    bool Has(int32_t i, int32_t size = 1) const { return i >= 0 && size >= 0 && i + size <= n; }
    uint8_t B(int32_t i) const { return Has(i) ? rx[i] : 0; }
    uint16_t W(int32_t i) const { return static_cast<uint16_t>(B(i) << 8 | B(i + 1)); }
    uint32_t D(int32_t i) const;
    float F(int32_t i) const;
};

// The reply in the port's receive area.
Reply PortReplyView(LOCAL_PORT_STRUCT* port);

// ---- Requests ----------------------------------------------------------------------------------

// The three request forms, written from tx[4]; each answers the index of the check byte.
int32_t PutCommand(uint8_t* tx, uint8_t command);
int32_t PutCommand(uint8_t* tx, uint8_t command, uint8_t parameter);
int32_t PutCommand(uint8_t* tx, uint8_t command, uint8_t p1, uint8_t p2);

// A command frame: FF 00 station L, the body, an inner check byte when asked, the check byte.
// Answers the frame's length.
int32_t BuildCommandFrame(uint8_t* tx, uint8_t station, const uint8_t* body, int32_t n, bool innerCheck);

// Completes a frame whose bytes from 4 are in place: FF 00 station, L, the check byte at
// checkIndex. Answers the frame's length.
int32_t FinishFrame(uint8_t* tx, uint8_t station, int32_t checkIndex);

// ---- Reply checks ------------------------------------------------------------------------------

// Start bytes, station, command nibble (when checkCommand), check byte; 1 or 2007 with its text.
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const Reply& r, uint8_t station, const uint8_t* tx,
                        bool checkCommand);
// An A1h reply: the device's error number in byte 5; 2007 with its text.
int32_t ReportDeviceErrorCode(LOCAL_PORT_STRUCT* port, const Reply& r);

// The error reports of the relays and meters: a 21-byte reply marked by AAh 55h pairs from byte 4,
// an error id in byte 16 and a 16-bit code in bytes 17-18. Each answers 1 for any other reply.
using ErrorCheck = int32_t (*)(LOCAL_PORT_STRUCT* port, const Reply& r);
extern const ErrorCheck CheckGipam2000ErrorReply, CheckDprErrorReply, CheckPam115fiErrorReply,
    CheckPam115nErrorReply, CheckGimac2pErrorReply, CheckGimac4ErrorReply, CheckGipam2200ErrorReply;

// ---- Blocking exchanges of the write commands --------------------------------------------------

// How a command waits for its answer.
struct AnswerWait {
    int32_t timeoutSec = 0;
    bool resync = true;    // a byte that cannot begin a frame is dropped
    bool fixed9 = false;   // the answer is complete at nine bytes (no length byte)
    bool display = true;   // end the code view's send and receive lines
    bool sendLine = true;  // with display: also the send line (a settings read may end only the other)
    bool clearFirst = true; // empty the device's input before sending
};

// The reply rule of a wait, and the length its collection starts from.
drv::FrameRule ReplyRule(const AnswerWait& wait);
int32_t MinimumLength(const AnswerWait& wait);

// Clears the input, sends the frame and waits; answers drv::kFrameComplete or the failure
// (1001, 2003). The answer is in the port's receive area.
int32_t SendAndWait(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t length, const AnswerWait& wait);

// The same wait for frames that are not the answer: take() answers drv::kFrameComplete to keep
// the frame, drv::kDropFrame to forget it and wait again with a full time-out (the whole wait
// ends within four time-outs), or a result.
int32_t SendAndWaitFor(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t length, const AnswerWait& wait,
                       int32_t (*take)(LOCAL_PORT_STRUCT* port, const Reply& r, void* context), void* context);

// Sends without waiting, then pauses 100 ms: the commands the device does not answer.
int32_t SendUnanswered(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t length);

// One three-byte command FF 00 station 04 command p1 p2 c1 c2 and its answer against the write
// time-out: the checker of the keyword's model, then the answer's command must be replyCommand
// (else 1000), then CheckReplyFrame without the command test.
int32_t CommandTransaction(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t command, uint8_t p1, uint8_t p2,
                           uint8_t replyCommand, const char* keyword);

// ---- Reply values ------------------------------------------------------------------------------

// Stores reply values from a cell on, one cell each, into WORD, DWORD and FLOAT memory whatever
// the method's data type: bytes, words and BCD readings as 16-bit values, double words and clock
// fields as 32-bit values, floats as floats.
class Values {
public:
    Values(LOCAL_PORT_STRUCT* port, const Reply& r, int32_t first) : port_(port), r_(r), next_(first) {}

    Values& B(int32_t i);    // byte i
    Values& W(int32_t i);    // bytes i, i+1, most significant first
    Values& D(int32_t i);    // four bytes, most significant first
    Values& F(int32_t i);    // the IEEE single whose bits are D(i)
    Values& H(int32_t i);    // byte i read as BCD digits up to the first letter (59h -> 59, 5Ah -> 5)
    Values& HW(int32_t i);   // the same for the word at i (0012h -> 12, 0A12h -> 0)
    Values& Word(uint16_t v);
    // Consecutive bytes (width 1) and words (width 2) from byte i.
    Values& Layout(int32_t i, const uint8_t* widths, int count);
    Values& Layout(int32_t i, std::initializer_list<uint8_t> widths) {
        return Layout(i, widths.begin(), static_cast<int>(widths.size()));
    }
    // Runs of count values from byte i (a count of 0 or less stores nothing).
    Values& Bytes(int32_t i, int32_t count);
    Values& Words(int32_t i, int32_t count);
    Values& Dwords(int32_t i, int32_t count);
    Values& Floats(int32_t i, int32_t count);
    Values& Bcds(int32_t i, int32_t count);
    Values& BcdWords(int32_t i, int32_t count);
    // Bytes i .. n-3: the data up to the two check bytes.
    Values& BytesToEnd(int32_t i) { return Bytes(i, r_.n - 2 - i); }
    // A count of milliseconds as hours, minutes, seconds and milliseconds in four cells.
    Values& Clock(uint32_t ms);
    // The text of bytes [i, end) up to the first zero byte, into one STRING cell.
    Values& Text(int32_t i, int32_t end);

private:
    enum class Kind : uint8_t { Byte, Word, Dword, Float, Bcd, BcdWord };
    Values& Put(Kind kind, int32_t i);
    Values& Run(Kind kind, int32_t i, int32_t count);
    LOCAL_PORT_STRUCT* port_;
    const Reply& r_;
    int32_t next_;
};

// ---- Model sets --------------------------------------------------------------------------------

// The read method's selectors as the model sets use them.
struct Selectors {
    uint32_t block;  // start address mod 16
    uint32_t x6;     // Extra2, first extra field
    uint32_t x7;     // Extra3, second extra field
    int32_t a;       // first cell
    const SCAN_METHOD_STRUCT* method = nullptr;  // the whole start address, read size and data type
    uint8_t x6m32() const { return static_cast<uint8_t>(x6 % 32); }
    uint8_t x7m32() const { return static_cast<uint8_t>(x7 % 32); }
};
Selectors SelectorsOf(const SCAN_METHOD_STRUCT* m);

struct ReadSet {
    // Writes the request from tx[4]; answers the index of the check byte.
    int32_t (*build)(const Selectors& s, uint8_t* tx);
    ErrorCheck check;  // error reports (null: none)
    // Echo tests besides the station and the command nibble (null: none); a reply that fails
    // them is another request's and is dropped.
    bool (*matches)(const Selectors& s, const uint8_t* tx, const Reply& r);
    int32_t (*parse)(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r);
};

// A write as the hooks receive it.
struct WriteCall {
    uint8_t station;     // the station's low byte
    int32_t address;     // as the host passed it (word writes: after the decimal reading)
    double value;
    const char* keyword; // Extra1
    uint16_t extra2;
};
using WriteRoutine = int32_t (*)(LOCAL_PORT_STRUCT* port, const WriteCall& w);

struct Model {
    const char* keyword;
    const ReadSet* read;        // null: read with the default set
    WriteRoutine writeBit;      // null: the generic bit command
    WriteRoutine writeWord;     // null: refused, the model has no analog output
    ErrorCheck transactionCheck;  // null: the GIPAM-2000 report
    bool decimalWordAddress;    // the word write's address is read as decimal digits
};

// The model a keyword names, or null.
const Model* FindModel(const char* keyword);
// The read set of a type text that names no read set of its own.
const ReadSet* DefaultReadSet();

// The echo test of the sets that send two parameters: the reply repeats them in bytes 5 and 6.
bool EchoesParameters(const Selectors& s, const uint8_t* tx, const Reply& r);

// The model sets.
extern const ReadSet kDprReadSet, kGimac2pReadSet, kGimac4ReadSet, kPam115fiReadSet, kPam115nReadSet,
    kPam2200fReadSet, kPam2200tReadSet;
// The remote units and older relays and meters (gmpc_older_reads.cpp) and the GIPAM-2000 and
// WDC3000 (gmpc_pam2000_wdc3000.cpp); GIPAM is also the set of any other type text.
extern const ReadSet kURtuReadSet, kURtu2ReadSet, kGipamReadSet, kGimac3ReadSet, kImc2ReadSet, kPam2000ReadSet,
    kWdc3000ReadSet;
// Their write commands (gmpc_older_writes.cpp).
int32_t WriteBitURtu2(LOCAL_PORT_STRUCT* port, const WriteCall& w);
int32_t WriteResetGimac3(LOCAL_PORT_STRUCT* port, const WriteCall& w);
int32_t WriteSettingsGimac3(LOCAL_PORT_STRUCT* port, const WriteCall& w);
int32_t WriteMotorImc2(LOCAL_PORT_STRUCT* port, const WriteCall& w);
int32_t WriteSettingsImc2(LOCAL_PORT_STRUCT* port, const WriteCall& w);
int32_t WriteBitWdc3000(LOCAL_PORT_STRUCT* port, const WriteCall& w);
// The WDC3000's panel settings and report request (gmpc_wdc3000_settings.cpp).
int32_t WriteSettingsWdc3000(LOCAL_PORT_STRUCT* port, const WriteCall& w);
int32_t WriteSettingsDpr(LOCAL_PORT_STRUCT* port, const WriteCall& w);
int32_t WriteBitPam115fi(LOCAL_PORT_STRUCT* port, const WriteCall& w);
int32_t WriteBitPam115n(LOCAL_PORT_STRUCT* port, const WriteCall& w);

// Write commands several models share.
int32_t WriteBitCommand(LOCAL_PORT_STRUCT* port, const WriteCall& w);       // the generic bit command
int32_t OperateBreaker(LOCAL_PORT_STRUCT* port, uint8_t station, bool on);
int32_t WriteResetCommand(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t address);
int32_t WriteBitSelectOperate(LOCAL_PORT_STRUCT* port, const WriteCall& w);  // 20h, or 2Ah AAh then 2Ah 00h

}  // namespace gmpc

/*
 * Carries out the writes waiting for a port, one device write per scan step in the normal case.
 * RunWriteQueue takes the head entry, the Execute functions route it by kind and type text to a
 * port command, to scan memory or to the driver, and the result code comes back up to decide
 * whether the entry is kept for a retry or consumed. Counting, status bits and messages are
 * settled on the way, before the loop sees the result. The steps share state in the ScanPort: the
 * retry count belongs to the current head, and the paused flag set by a command makes later device
 * writes succeed unsent.
 */
#include "scanner/engine/write_commands.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/hex_text.h"
#include "common/system/language.h"
#include "platform/utf.h"
#include "scanner/devices/device_layer.h"
#include "scanner/engine/port_threads.h"
#include "scanner/engine/protocol_dispatch.h"
#include "scanner/engine/scan_cycle.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_system_words.h"
#include "scanner/host/port_table.h"
#include "scanner/host/result_texts.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/scan_options.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/statistics.h"
#include "scanner/host/write_queue.h"
#include "scanner/netserver/computer_dual.h"

namespace {

// Bits 48 and 49 belong to the whole port: bit, word and block writes all set them, and the next
// successful write of any of these kinds clears both, whichever station it went to.
constexpr uint16_t kBitWriteTimedOut = 48;
constexpr uint16_t kBitWriteRejected = 49;
constexpr uint16_t kBitPaused = 40;

int64_t ToI64(double value) { return DoubleToI64(value); }


// The record of the entry's own port, when it is a port in use.
ScanPort* EntryPort(const WriteEntry& entry) {
    // The range is checked before the table is asked. Callers answer a null result with
    // PROTOCOL_OK, so an entry for a port not in use is consumed without effect and is not
    // retried.
    if (entry.port < 0 || entry.port >= PortsInUse()) return nullptr;
    return GetScanPort(entry.port);
}

// The write's messages end with the driver's reason for the result, when it gave one. The word
// and block texts have no place for the type text; it is passed and not shown.
void Show(const ScanPort* record, const char* english, const char* korean, int port, int station, int address,
          const char* text = "") {
    char buffer[1000];
    // The English and Korean formats must take port, station and address in this order. A format
    // without a place for the text is still valid, since snprintf ignores surplus arguments.
    std::snprintf(buffer, sizeof buffer, LangIsKorean() ? korean : english, port, station, address, text);
    std::string message = buffer;
    // The reason is added to the string, not to the buffer, so the buffer's size does not cut it
    // off.
    AppendFailureReason(message, record->failureText);
    MessageDisplay(message.c_str());
}

void Report(const ScanPort* record, const WriteEntry& e, const char* text, int result) {
    ReportCommError(e.port, e.station, text, e.address, result, record->failureText);
}

// A write refused for its address (2002: it has no form the device or the hex-digit reading can
// take) never reached the device. It is reported with the address as it was given, but not counted
// as a try: a try that is neither a time-out nor a code-bad counts as a success in the ratio.
bool Refused(int result) { return result == PROTOCOL_BAD_ADDRESS; }

// How a word or block write reports and counts its result.
struct WordMessages {
    const char* timeOut;
    const char* timeOutKorean;
    const char* codeBad;
    const char* codeBadKorean;
};

constexpr WordMessages kWordMessages = {
    "Write Word Communication Time Over-port:%d, sub station:%d, addr:%X",
    "워드 쓰기 통신시간 초과-port:%d, sub station:%d, addr:%X",
    "Write Word Communication Code Bad-port:%d, sub station:%d, addr:%X",
    "워드 쓰기 통신코드 불량-port:%d, sub station:%d, addr:%03X",
};

constexpr WordMessages kBlockMessages = {
    "Write Block Communication Time Over-port:%d, sub station:%d, addr:%X",
    "블럭 쓰기 통신시간 초과-port:%d, sub station:%d, addr:%X",
    "Write Block Communication Code Bad-port:%d, sub station:%d, addr:%X",
    "블럭 쓰기 통신코드 불량-port:%d, sub station:%d, addr:%03X",
};

// Serves word and block writes alike; they differ in message texts only and share the word-write
// statistics.
void HandleWordResult(ScanPort* port, const WriteEntry& e, const char* text, int result,
                      const WordMessages& messages) {
    if (Refused(result)) {
        Report(port, e, text, result);
        return;
    }
    // The try is counted before the result is looked at, so each case below adds just its own
    // time-out or code-bad.
    CountWordWriteTry(port, e.station);
    switch (result) {
        case PROTOCOL_OK:
            SetPortStatusBit(port, kBitWriteTimedOut, 0);
            SetPortStatusBit(port, kBitWriteRejected, 0);
            SaveStationWordWriteOk(port, e.station);
            break;
        case PROTOCOL_TIMEOUT:
            SetPortStatusBit(port, kBitWriteTimedOut, 1);
            CountWordWriteTimeOut(port, e.station);
            Show(port, messages.timeOut, messages.timeOutKorean, e.port, e.station, e.address);
            break;
        case PROTOCOL_CODE_BAD:
            SetPortStatusBit(port, kBitWriteRejected, 1);
            CountWordWriteCodeBad(port, e.station);
            Show(port, messages.codeBad, messages.codeBadKorean, e.port, e.station, e.address);
            break;
        case PROTOCOL_WRITE_CONSUMED:
            // Takes back the try counted above, leaving no trace of the write in the statistics.
            // The bit-write path differs here and keeps its try.
            UncountWordWriteTry(port, e.station);
            break;
        // This result and the reply time-out below are counted like a code-bad and a time-out, but
        // they leave status bits 48 and 49 as they are.
        case PROTOCOL_REPLY_REJECTED:
            CountWordWriteCodeBad(port, e.station);
            Report(port, e, text, result);
            break;
        case PROTOCOL_REPLY_TIMEOUT:
            CountWordWriteTimeOut(port, e.station);
            Report(port, e, text, result);
            break;
        default:
            Report(port, e, text, result);
            break;
    }
}

int WriteBitToDevice(ScanPort* port, const WriteEntry& e) {
    // A paused port answers success without calling the driver, so the queue consumes the entry.
    // Writes that come up during a pause are dropped, not held until it ends, and they are not
    // counted.
    if (port->paused.load() == 1) return PROTOCOL_OK;
    char text[kWriteTypeTextChars + 1];
    NarrowTypeText(e.typeText, text);
    SetWritePhaseFlag(1);
    // The value is cut to its low 16 bits: 65537 arrives as 1 and 65536 as 0.
    const uint16_t value = static_cast<uint16_t>(DoubleToU32(e.value) & 0xFFFFu);
    const int result = DispatchWriteBit(port, e.port, e.station, e.address, text, e.extra2, value);
    // Has to come before the try is counted; see Refused for the effect on the success ratio.
    if (Refused(result)) {
        Report(port, e, text, result);
        return result;
    }
    CountBitWriteTry(port, e.station);
    switch (result) {
        case PROTOCOL_OK:
            SetPortStatusBit(port, kBitWriteTimedOut, 0);
            SetPortStatusBit(port, kBitWriteRejected, 0);
            SaveStationBitWriteOk(port, e.station);
            break;
        case PROTOCOL_TIMEOUT:
            SetPortStatusBit(port, kBitWriteTimedOut, 1);
            CountBitWriteTimeOut(port, e.station);
            Show(port, "Write Bit Communication Time Over-port:%d, station:%d, addr:%04X, extra1:%s",
                 "Bit쓰기 통신시간 초과-port:%d, station:%d, addr:%04X, extra1:%s", e.port, e.station,
                 e.address, text);
            break;
        case PROTOCOL_CODE_BAD:
            SetPortStatusBit(port, kBitWriteRejected, 1);
            CountBitWriteCodeBad(port, e.station);
            Show(port, "Write Bit Communication Code Bad-port:%d, station:%d, addr:%04X, extra1:%s",
                 "Bit쓰기 통신코드 불량-port:%d, station:%d, addr:%04X, extra1:%s", e.port, e.station,
                 e.address, text);
            break;
        case PROTOCOL_WRITE_CONSUMED:
            break;  // the try stays counted
        case PROTOCOL_REPLY_REJECTED:
            CountBitWriteCodeBad(port, e.station);
            Report(port, e, text, result);
            break;
        case PROTOCOL_REPLY_TIMEOUT:
            CountBitWriteTimeOut(port, e.station);
            Report(port, e, text, result);
            break;
        default:
            Report(port, e, text, result);
            break;
    }
    return result;
}

int WriteWordToDevice(ScanPort* port, const WriteEntry& e) {
    if (port->paused.load() == 1) return PROTOCOL_OK;
    char text[kWriteTypeTextChars + 1];
    NarrowTypeText(e.typeText, text);
    SetWritePhaseFlag(1);
    // The value goes on as a double, since how it is converted depends on the device and the type
    // text.
    const int result = DispatchWriteWord(port, e.port, e.station, e.address, text, e.extra2, e.value);
    HandleWordResult(port, e, text, result, kWordMessages);
    return result;
}

int WriteBlockToDevice(ScanPort* port, const WriteEntry& e) {
    if (port->paused.load() == 1) return PROTOCOL_OK;
    char text[kWriteTypeTextChars + 1];
    NarrowTypeText(e.typeText, text);
    SetWritePhaseFlag(1);
    // In a block write the value field holds the number of elements; the data itself is in
    // blockData, and blockType says how to read it.
    const int16_t count = static_cast<int16_t>(ToI64(e.value));
    const int result = DispatchWriteBlock(port, e.port, e.station, e.address, text, e.extra2, e.blockData,
                                          count, e.blockType);
    HandleWordResult(port, e, text, result, kBlockMessages);
    return result;
}

// The "#MEM#" cell of an address; false (reported as a bad address) when the address has no
// decimal reading.
bool MemoryCell(const WriteEntry& e, uint32_t hexValue, uint32_t& cell) {
    // 0x123 gives cell 123, while 0x1F has no decimal reading. The upper limit lets callers cast
    // the cell to int32_t without it turning negative.
    if (HexDigitsAsDecimal(hexValue, cell) && cell <= INT32_MAX) return true;
    char text[kWriteTypeTextChars + 1];
    NarrowTypeText(e.typeText, text);
    // Reports the address of the entry, not hexValue, because a bit write passes its address
    // without the last digit.
    ReportCommError(e.port, e.station, text, e.address, PROTOCOL_BAD_ADDRESS);
    return false;
}

}  // namespace

int ExecuteWriteEntry(ScanPort* port, const WriteEntry& entry) {
    switch (entry.kind) {
        case kWriteBit: return ExecuteBitWrite(port, entry);
        case kWriteWord: return ExecuteWordWrite(port, entry);
        case kWriteBlock: return ExecuteBlockWrite(port, entry);
        // An entry of a kind without a case counts as done, so it is consumed and cannot block the
        // writes behind it.
        default: return PROTOCOL_OK;
    }
}

int ExecuteBitWrite(ScanPort* port, const WriteEntry& entry) {
    // Only bit writes look for command texts. In a word or block write the same text goes to the
    // driver as a type text.
    if (TypeTextIs(entry.typeText, "#DO#")) return ExecuteDoCommand(entry);
    if (TypeTextIs(entry.typeText, "#MEM#")) return WriteMemoryBit(entry);
    return WriteBitToDevice(port, entry);
}

int ExecuteWordWrite(ScanPort* port, const WriteEntry& entry) {
    if (TypeTextIs(entry.typeText, "#MEM#")) return WriteMemoryWord(entry);
    return WriteWordToDevice(port, entry);
}

int ExecuteBlockWrite(ScanPort* port, const WriteEntry& entry) {
    if (TypeTextIs(entry.typeText, "#MEM#")) return WriteMemoryBlock(entry);
    return WriteBlockToDevice(port, entry);
}

// The address of the entry selects the command and the value is its argument. Commands act on the
// port named in the entry, and an unknown command is counted as a try and otherwise ignored.
int ExecuteDoCommand(const WriteEntry& e) {
    ScanPort* port = EntryPort(e);
    if (port == nullptr) return PROTOCOL_OK;
    CountBitWriteTry(port, e.station);
    LOCAL_PORT_STRUCT& lp = port->localPort;
    const int64_t value = ToI64(e.value);
    switch (e.address) {
        case 0x10:
            if (value == 1) {
                PortDeviceModemConnect(&lp.device);
            } else {
                PortDeviceModemHangUp(&lp.device);
            }
            break;
        case 0x11:
            PortDeviceModemSetAutoConnect(&lp.device, &port->telRecord, static_cast<int8_t>(value));
            break;
        case 0x20:
            // The value comes from other programs and the network: only the two lines exist. Any
            // other value would set a line that is not there and bind the secondary protocol to
            // the primary device.
            if (value != 0 && value != 1) {
                // The reason must be in failureText before Report runs, since Report appends that
                // text to the message.
                std::snprintf(port->failureText, sizeof port->failureText,
                              "line %lld is neither 0 (primary) nor 1 (secondary)", static_cast<long long>(value));
                Report(port, e, "#DO#", PROTOCOL_DRIVER_ERROR);
                return PROTOCOL_DRIVER_ERROR;
            }
            // The check above leaves only 0 or 1, so the narrowing cannot change the value.
            SwitchDualLine(port, static_cast<int8_t>(value));
            break;
        case 0x28: {
            const uint8_t paused = static_cast<uint8_t>(value);
            // The flag stops device writes inside the Write...ToDevice functions and not the queue
            // itself, so a later command still runs and can lift the pause.
            port->paused.store(paused);
            SetPortStatusBit(port, kBitPaused, paused != 0);
            break;
        }
        case 0x100100:
            // The null test sits in the loop condition, so a port without read methods simply has
            // nothing to switch.
            for (int i = 0; lp.readMethods != nullptr && i < lp.readMethodCount; ++i) {
                SCAN_METHOD_STRUCT& m = lp.readMethods[i];
                // The entry holds the station as a signed 16-bit number. The cast makes station
                // 65535, stored as -1, match a method whose station is 65535.
                if (m.station != static_cast<uint16_t>(e.station)) continue;
                // The field is a plain byte, so the store goes through atomic_ref; relaxed order
                // makes the store itself atomic but orders nothing around it.
                std::atomic_ref<uint8_t>(m.enabled).store(static_cast<uint8_t>(value), std::memory_order_relaxed);
            }
            break;
        default:
            break;
    }
    return PROTOCOL_OK;
}

int WriteMemoryBit(const WriteEntry& e) {
    ScanPort* port = EntryPort(e);
    if (port == nullptr) return PROTOCOL_OK;
    // Unsigned, so that the division and remainder below cannot be negative. An address of -1
    // becomes 0xFFFFFFFF and is then refused for its letters.
    const uint32_t address = static_cast<uint32_t>(e.address);
    uint32_t cell = 0;
    // The last hex digit is the bit and may be a letter; only the digits before it must read as
    // decimal. 0x12F is bit 15 of cell 12, while 0xA3 is refused.
    if (!MemoryCell(e, address / 16, cell)) return PROTOCOL_BAD_ADDRESS;
    const uint16_t mask = static_cast<uint16_t>(1u << (address % 16));
    LOCAL_PORT_STRUCT* lp = &port->localPort;
    // The whole word is read and written back, so the other fifteen bits keep their values.
    uint16_t word = PeekWORD(lp, static_cast<int32_t>(cell));
    if ((DoubleToU32(e.value) & 0xFFFFu) != 0) {
        word = static_cast<uint16_t>(word | mask);
    } else {
        word = static_cast<uint16_t>(word & ~mask);
    }
    PokeMemoryWORD(lp, static_cast<int32_t>(cell), word);
    return PROTOCOL_OK;
}

int WriteMemoryWord(const WriteEntry& e) {
    ScanPort* port = EntryPort(e);
    if (port == nullptr) return PROTOCOL_OK;
    uint32_t cell = 0;
    if (!MemoryCell(e, static_cast<uint32_t>(e.address), cell)) return PROTOCOL_BAD_ADDRESS;
    LOCAL_PORT_STRUCT* lp = &port->localPort;
    const int32_t index = static_cast<int32_t>(cell);
    // extra2 selects the memory: 0 word, 1 float, 2 double word, 3 string. Another value stores
    // nothing and still counts as done.
    switch (e.extra2) {
        // Rounded first, then cut to 16 bits: 41.6 is stored as 42. The double word below keeps 32
        // bits, so -2 becomes 0xFFFFFFFE.
        case 0: PokeMemoryWORD(lp, index, static_cast<uint16_t>(RoundToInt(e.value))); break;
        case 1: PokeMemoryFLOAT(lp, index, DoubleToFloat(e.value)); break;
        case 2: PokeMemoryDWORD(lp, index, static_cast<uint32_t>(RoundToInt(e.value))); break;
        // A single number carries no text, so a word write to string memory empties the cell. Text
        // is stored through WriteMemoryBlock.
        case 3: PokeMemorySTRING(lp, index, ""); break;
        default: break;
    }
    return PROTOCOL_OK;
}

int WriteMemoryBlock(const WriteEntry& e) {
    ScanPort* port = EntryPort(e);
    if (port == nullptr) return PROTOCOL_OK;
    if (e.extra2 != 3 || e.blockType != BLOCK_WRITE_STRING) return PROTOCOL_OK;
    uint32_t cell = 0;
    if (!MemoryCell(e, static_cast<uint32_t>(e.address), cell)) return PROTOCOL_BAD_ADDRESS;
    // n characters of two bytes each, never more than the entry's 512 bytes of block data.
    int64_t n = ToI64(e.value * 2);
    constexpr int64_t kMaxChars = kWriteBlockBytes / 2;
    if (n < 0) n = 0;
    // Caps n at 256, so the highest index read below is 2 * 255 + 1 = 511, the last byte of the
    // block data.
    if (n > kMaxChars) n = kMaxChars;
    std::u16string wide;
    for (int64_t i = 0; i < n; ++i) {
        // The low byte comes first: 0x41 followed by 0x00 is the letter A.
        const char16_t c = static_cast<char16_t>(e.blockData[2 * i] | (e.blockData[2 * i + 1] << 8));
        // A zero character ends the text early, so a short text may sit in a longer block.
        if (c == u'\0') break;
        wide.push_back(c);
    }
    PokeMemorySTRING(&port->localPort, static_cast<int32_t>(cell), plat::Utf16ToUtf8(wide).c_str());
    return PROTOCOL_OK;
}

// Does nothing for a port without a queue. Otherwise it returns after one entry has been carried
// out, leaving the rest for later calls, and goes on to the next entry only when the peer logic
// drops one or the driver answers PROTOCOL_WRITE_CONSUMED.
void RunWriteQueue(ScanPort* port) {
    if (port == nullptr || port->writeQueue == nullptr) return;
    for (;;) {
        WriteEntry entry;
        uint32_t token = 0;
        // Zero marks a write that did not come from the duplex peer. It is declared inside the
        // loop, so a ticket from the previous pass cannot carry over.
        uint32_t peerTicket = 0;
        // Taking the head does not remove it. Each path below must end the take with the token,
        // either by releasing the entry, which leaves it first in line, or by consuming it.
        if (!TakeWriteQueueHead(port, entry, token, &peerTicket)) {
            port->writeRetryCount = 0;
            return;
        }
        if (port->computerDual) {
            const DualWriteTurn turn = ComputerDualWriteTurn(port, peerTicket);
            if (turn == DualWriteTurn::Later) {
                // The entry is put back untried and the retry count is left alone, so attempts
                // already made still count when its turn comes.
                ReleaseWriteQueueHead(port, token);
                return;
            }
            if (turn == DualWriteTurn::Drop) {
                // The count belongs to the entry now being dropped; the next one must start with
                // its full number of retries.
                port->writeRetryCount = 0;
                ConsumeWriteQueueEntry(port, token);
                continue;
            }
        }
        int result = ExecuteWriteEntry(port, entry);
        // Only PROTOCOL_TIMEOUT is retried, not PROTOCOL_REPLY_TIMEOUT. With an option of 2 the
        // entry is tried three times: the count goes 0, 1, 2, and the third time-out falls through
        // and is consumed.
        if (result == PROTOCOL_TIMEOUT && port->writeRetryCount < ScanOptions.nRetryCountOnWriteTimeOut.load()) {
            ++port->writeRetryCount;
            ReleaseWriteQueueHead(port, token);
            // Returning between attempts lets the rest of the scan step run, so a silent station
            // does not hold the port for all its retries in a row.
            return;
        }
        port->writeRetryCount = 0;
        ConsumeWriteQueueEntry(port, token);
        if (peerTicket != 0) {
            // A write the duplex peer handed over is acknowledged only when the device took it;
            // otherwise the peer, which still holds it, hands it over again or carries it out
            // itself once it has the port.
            if (result == PROTOCOL_OK || result == PROTOCOL_WRITE_CONSUMED) {
                ComputerDualPeerWriteDone(port, peerTicket);
            } else {
                ComputerDualPeerWriteNotTaken(port, peerTicket);
            }
        }
        // Holds for failed writes too: any result but this one ends the call after arming the
        // rescan. A consumed write arms nothing, and the loop goes straight on to the next entry.
        if (result != PROTOCOL_WRITE_CONSUMED) {
            ArmVipRescan(&entry);
            return;
        }
    }
}

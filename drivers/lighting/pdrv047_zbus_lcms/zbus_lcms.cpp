// ZBus-LCMS lighting management controller: LPCU units with IDs 1 to 127 behind one controller
// that keeps schedules and a clock. Reads store the controller's tables one data byte per cell,
// or relay a request to one LPCU (command 60h); writes send control, schedule, registration and
// clock commands and wait for the controller's answer (all but the unanswered control 71h).
// The frames are the family's LCMS frames (drivers/lighting/common/lcms_frames.h).
#include <cmath>

#include "drivers/framework/driver.h"
#include "drivers/lighting/common/lcms_frames.h"
#include "platform/clock.h"

namespace {

using lighting::LcmsCommand;

// Handed both to LcmsDriverRead and to AwaitLcmsAnswer, so a change here alters how read replies
// and write answers are taken alike.
constexpr lighting::LcmsRole kRole{.transmitsReads = true, .dropsBadStart = true, .tecTables = false};
constexpr uint8_t kStx = 0x02, kEtx = 0x03;

using PortState = lighting::LcmsPortState;

// Empty: 71h; one character: its hexadecimal digit (anything else 01h); longer: the first two
// characters as a hexadecimal byte.
uint8_t ParseLcmsWriteCode(const char* text) {
    // A null text is handled like an empty one, so a write without Extra1 becomes the control
    // command.
    if (!text || !*text) return lighting::kLcmsControlCommand;
    // One character cannot go to HexToByte as a pair, so it is taken as a digit by itself: "7"
    // gives 07h and "G" gives 01h.
    if (!text[1]) {
        const int digit = drv::HexDigitUpper(text[0]);
        return digit < 0 ? 0x01 : static_cast<uint8_t>(digit);
    }
    // Only the leading pair counts here: "60.1.11" gives 60h, and the parts after the first dot
    // are read by ParseLcmsCommandText.
    return HexToByte(text);
}

// Takes the time as a decimal hhmm number and wraps it rather than refusing it, so the bytes sent
// stay within 0 to 23 and 0 to 59: 1830 gives 18 and 30, 9999 gives 99 % 24 = 3 and 99 % 60 = 39.
uint8_t Hour(uint16_t hhmm) { return static_cast<uint8_t>((hhmm / 100) % 24); }
uint8_t Minute(uint16_t hhmm) { return static_cast<uint8_t>((hhmm % 100) % 60); }

// The control byte of command 71h by output (address 1, 2, any other), extra2 and the value.
uint8_t ControlByte(uint8_t address, uint16_t extra2, uint16_t value) {
    // Rows are address 1, address 2 and any other; columns are extra2 set with the value on,
    // extra2 set and off, no extra2 and on, no extra2 and off. Address 1, value 1 and no extra2
    // pick row 0, column 2: 30h. The column expression below must keep this order.
    static constexpr uint8_t kTable[3][4] = {{0x20, 0x00, 0x30, 0x10}, {0x04, 0x00, 0x06, 0x02},
                                             {0x24, 0x00, 0x36, 0x12}};
    const int row = address == 1 ? 0 : address == 2 ? 1 : 2;
    const int column = extra2 != 0 ? (value != 0 ? 0 : 1) : (value != 0 ? 2 : 3);
    return kTable[row][column];
}

// Appends what follows the 60h command byte. Station, kind and sub-command go out for every
// request; a combination with no branch below adds nothing more, and the frame is still closed and
// sent by BuildWriteFrame.
void PutLpcuWriteData(drv::FrameWriter& f, const LcmsCommand& c, uint16_t station, uint8_t address, uint16_t value,
                      uint16_t extra2) {
    f.Word(station).RawByte(c.lpcuKind).RawByte(c.lpcuSub);
    const uint8_t on = (value & 0xFF) != 0 ? 1 : 0;
    const uint8_t extra2Low = static_cast<uint8_t>(extra2), extra2High = static_cast<uint8_t>(extra2 >> 8);
    // The clock is read once, so all six fields of sub-command 31h belong to the same instant even
    // if a minute or a day turns over while they are written.
    const plat::LocalTime t = plat::GetLocalTime();
    switch (c.lpcuKind) {
        case 1:
            if (c.lpcuSub == 0x11) {
                f.RawByte(value != 0 ? 1 : 0).RawByte(address).RawByte(extra2Low).RawByte(extra2High);
                return;
            }
            if (c.lpcuSub == 0x13) {
                f.RawByte(address).RawByte(on).RawByte(extra2Low).RawByte(extra2High);
                return;
            }
            if (c.lpcuSub == 0x21) {
                f.RawByte(c.lpcuParam).RawByte(on).RawByte(address).RawByte(extra2Low).RawByte(extra2High);
                return;
            }
            // Kind 1 shares sub-commands 31h, 41h and 42h with kind 5, so it drops through after
            // its own three have returned.
            [[fallthrough]];
        case 5:
            if (c.lpcuSub == 0x31) {
                f.RawByte(static_cast<uint8_t>(t.year % 100)).RawByte(static_cast<uint8_t>(t.month));
                f.RawByte(static_cast<uint8_t>(t.day)).RawByte(static_cast<uint8_t>(t.hour));
                f.RawByte(static_cast<uint8_t>(t.minute)).RawByte(static_cast<uint8_t>(t.second));
            } else if (c.lpcuSub == 0x41) {
                // Here extra2 goes high byte first, while kind 1's 11h, 13h and 21h send it low
                // byte first.
                f.RawByte(Hour(value)).RawByte(Minute(value)).RawByte(extra2High).RawByte(extra2Low);
            } else if (c.lpcuSub == 0x42) {
                f.RawByte(Hour(value)).RawByte(Minute(value));
            } else if (c.lpcuKind == 5 && c.lpcuSub == 0x11) {
                // With extra2 set, address and value go as plain bytes. Without it both become a
                // bit in a byte: address 7 switched on sends 80 80, switched off 80 00. An address
                // above 7 has no bit in a byte, so no data is added for it.
                if (extra2 != 0) {
                    f.RawByte(address).RawByte(static_cast<uint8_t>(value));
                } else if (address <= 7) {
                    f.RawByte(static_cast<uint8_t>(1u << address)).RawByte(value != 0 ? 1u << address : 0u);
                }
            }
            return;
        case 2:
            // In kind 2 the switching sub-commands 10h and 11h send 1 for on and 2 for off, not 0;
            // only 01h and 02h carry the value itself.
            if (c.lpcuSub == 0x01 || c.lpcuSub == 0x02) f.RawByte(0x01).RawByte(static_cast<uint8_t>(value));
            if (c.lpcuSub == 0x10) f.RawByte(address).RawByte(value != 0 ? 1 : 2);
            if (c.lpcuSub == 0x11) f.RawByte(0x01).RawByte(address).RawByte(value != 0 ? 1 : 2);
            return;
        case 4:
            if (c.lpcuSub == 0x11 && address <= 3) {
                const uint8_t bit = static_cast<uint8_t>(1u << address);
                // The high nibble names the output and the low nibble its new state: address 2
                // gives bit 4, so on is 4 * 16 + 4 = 44h and off is 40h. Addresses stop at 3
                // because a nibble has four bits.
                f.RawByte(static_cast<uint8_t>(bit * 16 + (value != 0 ? bit : 0)));
            }
            return;
        default: return;
    }
}

int32_t BuildWriteFrame(uint8_t* frame, const LcmsCommand& c, uint16_t station, uint8_t address, uint16_t value,
                        uint16_t extra2) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    // The second byte is a placeholder; the length is known only after the ETX is written and is
    // filled in at the end.
    f.RawByte(kStx).RawByte(0).RawByte(0x01).RawByte(0x11).RawByte(static_cast<uint8_t>(c.command));
    const plat::LocalTime t = plat::GetLocalTime();
    switch (c.command) {
        case 0x14:
            f.RawByte(static_cast<uint8_t>(t.year % 100)).RawByte(static_cast<uint8_t>(t.month));
            f.RawByte(static_cast<uint8_t>(t.day)).RawByte(static_cast<uint8_t>(t.hour));
            f.RawByte(static_cast<uint8_t>(t.minute));
            break;
        case 0x21: f.RawByte(Hour(value)).RawByte(Minute(value)).Word(extra2); break;
        case 0x22: f.RawByte(Hour(value)).RawByte(Minute(value)); break;
        case 0x31:
            f.RawByte(static_cast<uint8_t>(station)).RawByte(static_cast<uint8_t>(value));
            // The only word in this switch sent low byte first: extra2 0405h goes as 05 04, while
            // 21h sends 0102h as 01 02.
            f.Word(extra2, drv::WordOrder::LowFirst);
            break;
        case 0x32: case 0x73: case 0x74: f.RawByte(static_cast<uint8_t>(station)); break;
        case lighting::kLcmsLpcuCommand: PutLpcuWriteData(f, c, station, address, value, extra2); break;
        case lighting::kLcmsControlCommand:
            // The leading FFh and the first two columns of ControlByte both depend on extra2 being
            // nonzero, so the two must be changed together.
            if (extra2 != 0) f.RawByte(0xFF);
            f.RawByte(static_cast<uint8_t>(station)).RawByte(ControlByte(address, extra2, value));
            break;
        case 0xB1: case 0xB2: f.RawByte(0x01).Word(value); break;
        default: break;
    }
    f.RawByte(kEtx);
    // Written after the ETX, so the count covers the whole frame from STX to ETX: a command
    // without data has length 06h.
    frame[1] = static_cast<uint8_t>(f.Length());
    return f.Length();
}

// The writes whose data carry the value as a number (a time of day, a byte or a word); the others
// take it as on or off, or not at all.
bool SendsNumber(const LcmsCommand& c, uint16_t extra2) {
    // Must stay in step with BuildWriteFrame and PutLpcuWriteData. A command that starts to send
    // its value as a number has to be listed here too, or a NaN would reach the conversion to 16
    // bits.
    switch (c.command) {
        case 0x21: case 0x22: case 0x31: case 0xB1: case 0xB2: return true;
        case lighting::kLcmsLpcuCommand:
            if (c.lpcuKind == 2) return c.lpcuSub == 0x01 || c.lpcuSub == 0x02;
            if (c.lpcuKind == 1 || c.lpcuKind == 5) {
                // For 60.5.11 extra2 decides: when set, the value goes out as a byte; when 0, only
                // as on or off.
                return c.lpcuSub == 0x41 || c.lpcuSub == 0x42 || (c.lpcuKind == 5 && c.lpcuSub == 0x11 && extra2 != 0);
            }
            return false;
        default: return false;
    }
}

// Parses into a copy, refuses what cannot be sent, then stores the command, builds and sends the
// frame and waits for its answer, all within one call.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, uint16_t station, uint8_t address, const char* extra1,
                         double v, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    LcmsCommand command = st->command;  // the text may leave the LPCU fields as they were
    lighting::ParseLcmsCommandText(extra1, command);
    // Set after the parse, because the write rules for the command byte, such as 71h for an empty
    // text, must win over what the common parser put there.
    command.command = ParseLcmsWriteCode(extra1);
    // NaN or an infinity has no number: refused before the command in progress is replaced.
    if (SendsNumber(command, extra2) && !std::isfinite(v)) return drv::RefuseNonFiniteValue(port, v);
    // The frame is built from this stored command and the wait is given the same one, so the
    // answer is judged against what was really sent.
    st->command = command;
    const int32_t n = BuildWriteFrame(port->requestFrame, st->command, station, address, drv::WrapToU16(v), extra2);
    drv::SendFrame(port, port->requestFrame, n, true);
    return lighting::AwaitLcmsAnswer(port, st->command, kRole);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ZBus-LCMS"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) { return lighting::LcmsDriverRead(port, index, kRole); }

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    // Station is cut to 16 bits and address to 8, so station 70000 becomes 4464 and address 258
    // becomes 2. The 16-bit value is exact and finite as a double, so the NaN refusal cannot apply
    // to a bit write.
    return WriteTransaction(port, static_cast<uint16_t>(station), static_cast<uint8_t>(address), extra1, value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), static_cast<uint8_t>(address), extra1, value, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    lighting::DrawLcmsCaptions(dc, x, y, "read size(ZBus-LCMS, Planet System)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    lighting::DrawLcmsRow(dc, x, y, method);
}

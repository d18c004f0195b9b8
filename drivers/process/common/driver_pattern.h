#pragma once
// How a process or sensor driver is written here. Every plug-in of drivers/process and
// drivers/sensors has one shape: a state object per port, a read that sends on one call and
// collects on the following ones without ever waiting, writes that finish within their call, and
// the two lines of the read-method list. The shape is the driver framework's; this list names the
// framework piece for each part of it, so a new driver only writes what is its device's own:
//
//   #include "drivers/process/common/driver_pattern.h"        (brings drivers/framework/driver.h)
//   add_plugin(pdrvNNN GENERATION 7 SOURCES device.cpp LIBS vl_process_common)
//
// Per-port state    a struct whose members carry the defaults; DriverInit makes it with
//                   NewDriverState<State>(port) and fills it from the option text. When it cannot
//                   be had every hook finds no state and answers 2000. The framework's
//                   DriverUnInit destroys it; a driver that keeps a side file saves first
//                   (SaveAndFreeDriverState below).
// Option text       read in DriverInit only: a CommaBlockString over drv::OptionText(port) with its
//                   typed getters in field order (a missing field reads 0 and the default stays),
//                   or drv::ReadOptions with a table of defaults and limits.
// Receive area      drv::PortReply(port): the port's 1024 bytes, the count held and the length
//                   below which no end test is made; longer replies: a drv::ReplyBuffer<N> in the
//                   state. Requests are built in port->requestFrame (256 bytes) with
//                   drv::FrameWriter, whose fields refuse what they cannot carry: the read or
//                   write is then refused with a text and nothing is sent.
// Read              drv::ReadStep(port, rule, reply, {.frame, .minLength, .clearInputFirst}, build):
//                   the first call builds, sends, restarts the response timer, sets readPending
//                   and answers 2; the following calls collect and answer 2, 1001, 2003 or
//                   drv::kFrameComplete, after which the driver checks the frame in its fixed order
//                   and stores. A read whose item takes several requests (a station selection
//                   first) sends each with drv::StartRead and collects with drv::CollectReply.
// End tests         drv::FrameRule: EndRule::Terminator, CrLf, TerminatorPlusCheck, LengthField or
//                   LengthFrom, Fixed, StartAndEnd. Stray bytes before a start code: StartFilter
//                   (up to four first bytes); a wider rule (a digit) is an onByte hook.
// Skip and wait     drv::CollectReplyUntil: the take answers drv::kDropFrame for a frame of another
//                   station; AfterDroppedFrame::RestartTimer where the device's documentation starts
//                   the wait again (the toolkit ends it within four time-outs), KeepDeadline where
//                   the read keeps its one time-out. Writes alike with drv::ExchangeUntil.
// Several lines     drv::CollectReplyUntil as well: the take keeps what a line tells, restarts
//                   port->responseTimer where each line has the full read time-out, and answers
//                   drv::kDropFrame until the last line. The code view's received line is then
//                   ended once (FrameRule.lineEnd false, CallDisplayRecvCodeNextLine).
// Listening         drv::StartListening on the first call, then drv::CollectReply(port, rule, reply,
//                   drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED)) where silence is
//                   not counted as a time-out.
// Waits of its own  a TickStopwatch in the state, answering 2 while it runs; a fixed pause that
//                   the device needs inside a call: plat::SleepMs (platform/clock.h).
// Writes            drv::Exchange(port, frame, n, rule, reply, {.clearInputFirst, .minLength}): sends,
//                   waits against the port's write time-out sleeping between polls (never a busy
//                   spin that holds a core), answers drv::kFrameComplete or the failure. A command
//                   nobody answers: drv::SendFrame. Writes never touch readPending.
// Write address     the host hands the write tag's address as the number whose hexadecimal digits
//                   the operator typed: drv::ForwardWriteWord / ForwardWriteBit with
//                   drv::AddressForm::HexDigitsAsDecimal, or drv::HexDigitsAsDecimal, turn the whole
//                   address back (no 16-bit cut first) before the field's own limits. An address
//                   holding A-F is refused (2002, drv::RefuseNotDecimalAddress) where the address
//                   picks the target or goes into the frame, and only there: reading it up to the
//                   letter wrote into another register than the one named.
// Keywords          drv::KeywordTable (first match wins, case as the device wants) and
//                   drv::RejectUnknownKeyword for the text that lists them.
// Reply checks      SetProtocolErrorText with the driver's own texts, the device's characters as
//                   arguments (never as the format); 2007 or 2006 as the driver says, 1000 without a
//                   text. Nothing is read past the bytes held: a check that needs a byte the frame
//                   does not have fails.
// Stores            PokeValueFromDouble / PokeValueFromInt64 by the method's data type, or one value
//                   into several memories (PokeWordDwordFloatFromDouble ..., core/multi_store.h).
//                   Text read as numbers goes through textnum::ReadDecimal / ReadDouble
//                   (common/text_number.h), never through the locale-dependent C library.
// Block writes      WriteBlockNotSupported (the framework's default), WriteBlockArrayTypeError or
//                   WriteBlockProperTypeError: 2006 with the block type's name.
// Writes ignored    DriverWriteBit / DriverWriteWord answering PROTOCOL_OK at once.
// Drawing           drv::DrawCaptionRow / DrawMethodRow with drv::ColumnLayout::Widths(...) (its
//                   dwordRowShift and lastCellStart for the two row variants), or
//                   drv::DrawOneLineTitle / DrawOneLineRow with a drv::OneLineLayout; a row whose
//                   start address is always "%3d" takes StartAddressForm::Decimal.
// Side files        drv::ProjectFilePathFor(rule, "SCAN\\NAME%03d.old", port->portNumber); kept
//                   values with LoadSideFile / SaveSideFile below.
//
// The device families shared by several plug-ins have their own headers here: chino_link.h,
// hanyoung_frame.h, answer_characters.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text_number.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace proc {

// A side file of one fixed layout: a header text (without terminator), then the body. Load
// answers false, and leaves the body untouched, when the file is missing, holds fewer bytes than
// the layout or another header; the values kept there are then the driver's defaults.
bool LoadSideFile(const std::string& path, const char* header, size_t headerLength, uint8_t* body,
                  size_t bodyLength);
// Replaces the file with header and body: written beside it first and renamed over it, so a
// failed or interrupted write leaves the previous file whole. False when it cannot be written.
bool SaveSideFile(const std::string& path, const char* header, size_t headerLength, const uint8_t* body,
                  size_t bodyLength);

// Side-file integers: 32 bits, least significant byte first.
void PutSideFileInt(uint8_t* at, int32_t value);
int32_t GetSideFileInt(const uint8_t* at);

// DriverUnInit of a driver that keeps values in a side file: save them, then destroy the state.
template <typename State>
int32_t SaveAndFreeDriverState(LOCAL_PORT_STRUCT* port, void (*save)(LOCAL_PORT_STRUCT*, const State&)) {
    if (!port) return 0;
    if (const State* st = DriverStateOf<State>(port)) save(port, *st);
    FreeDriverState(port);
    return 1;
}

}  // namespace proc

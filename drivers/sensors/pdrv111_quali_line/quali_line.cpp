// Quali_Line chemical bath analysers over their text command lines, each ending with CR:
//
//   GET_STATUS Chem=1                   ->  STATUS Code=3 Description="Error"
//   GET_LAST_RESULT Chem=1 Tank=2 ...   ->  RESULT Chem=1 Tank=2 Specie=3 Result=1.25 Time="2017-04-11 08:05:09"
//   GET_CHEM_IDS                        ->  CHEM_IDS "A1" "B2"
//   STATUS ... / RESULT ...             ->  ACK  (or NAK)
//
// An answer is read as blank-separated items (quoted identifiers for the lists); the analyser
// ends its lines with a character before the CR that is not part of the last item.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

// The order carries meaning: DecodeAnswer treats each read class from kChemIds up as a list of
// quoted identifiers. A new read class with blank-separated items has to be numbered below it.
enum Class : int32_t {
    kRefused = 0, kVersion = 1, kStatus = 2, kResult = 3, kChemIds = 4, kTankIds = 5, kSpecieIds = 6,
    kSpecieCellIds = 7, kWriteStatus = 8, kWriteResult = 9,
};

// Counted with the CR. It also guarantees that DecodeAnswer can cut two characters off the end
// without the length going negative.
constexpr int32_t kShortestAnswer = 8;
// Longest piece kept of a blank-separated answer. The rest of a longer piece is dropped and does
// not become a piece of its own.
constexpr size_t kBlockCharacters = 79;
constexpr size_t kResultBlockCharacters = 80;
constexpr size_t kIdCharacters = 80;
// Limits pieces, not identifiers. Every second piece is an identifier, so the last index used is
// 99 and at most 50 identifiers are stored.
constexpr size_t kIdPieces = 100;

struct PortState {
    // Kept in the port's state because the request is built before the answer is decoded, and the
    // answer itself does not decide how it is read.
    int32_t commandClass = kRefused;
};

constexpr drv::Keyword kReads[] = {{"VER", kVersion},  {"STS", kStatus},   {"RESULT", kResult},
                                   {"CHEM", kChemIds}, {"TANK", kTankIds}, {"SPEC2", kSpecieCellIds},
                                   {"SPEC", kSpecieIds}};
constexpr drv::KeywordTable kReadTable(kReads, drv::KeywordCase::IgnoreCase);
constexpr drv::Keyword kWrites[] = {{"STS", kWriteStatus}, {"RESULT", kWriteResult}};
constexpr drv::KeywordTable kWriteTable(kWrites, drv::KeywordCase::IgnoreCase);

// Indexed by the status code, so the order is the code's meaning: 3 gives Error. The range check 0
// to 4 in WriteTransaction must match the number of names.
constexpr const char* kStatusNames[] = {"Idle", "Service", "Busy", "Error", "Disabled"};

constexpr drv::FrameRule kLine{.end = drv::EndRule::Terminator('\r')};

// Compares without regard to case. The length is tested first, so a reply shorter than the word is
// never read past its end.
bool BeginsWith(const uint8_t* a, int32_t n, const char* word) {
    const auto length = static_cast<int32_t>(std::strlen(word));
    return n >= length && strncasecmp(reinterpret_cast<const char*>(a), word, static_cast<size_t>(length)) == 0;
}

// The line and its CR in the request frame; a line the frame cannot hold is refused.
int32_t PutLine(LOCAL_PORT_STRUCT* port, const std::string& line) {
    // The result carries two things: a positive length, or an error code with its sign turned.
    // WriteTransaction turns it back before returning it.
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text(line.c_str()).RawByte('\r');
    if (!f.Ok()) {
        // One less than the frame, because the CR needs a place too.
        return -drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(line.size()),
                                   LOCAL_PORT_REQUEST_FRAME - 1);
    }
    return f.Length();
}

std::string Format(const char* format, auto... values) {
    // Twice the request frame on purpose: a line cut at the end of this buffer is still too long
    // for the frame, so PutLine refuses it and no shortened command goes out.
    char text[LOCAL_PORT_REQUEST_FRAME * 2];
    const int n = std::snprintf(text, sizeof text, format, values...);
    // snprintf returns the length the whole text would have had, which can exceed the buffer; it
    // is held to what was written. A negative result gives an empty line.
    return std::string(text, n < 0 ? 0 : static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

// Builds the query without its CR, which PutLine adds. The 1 in %1d is a least width, so larger
// numbers are printed in full.
std::string ReadLine(int32_t commandClass, const SCAN_METHOD_STRUCT& m) {
    const int chem = m.station;
    // Taken as an unsigned 16-bit number and printed as its plain decimal value, unlike the tank
    // of a write, which goes through HexDigitsAsDecimal.
    const int address = static_cast<uint16_t>(m.startAddress);
    switch (commandClass) {
        case kVersion: return "GET_PROTOCOL_VERSION";
        case kResult:
            return Format("GET_LAST_RESULT Chem=%1d Tank=%1d Specie=%1d", chem, address,
                          static_cast<int>(static_cast<uint16_t>(m.extraParam[0])));
        case kChemIds: return "GET_CHEM_IDS";
        case kTankIds: return Format("GET_TANK_IDS Chem=%1d", chem);
        case kSpecieIds: return Format("GET_SPECIE_IDS Chem=%1d", chem);
        case kSpecieCellIds: return Format("GET_SPECIE_IDS Chem=%1d Cell=%1d", chem, address);
        default: return Format("GET_STATUS Chem=%1d", chem);
    }
}

// With keepEmpty the position of a piece stays meaningful, which the quoted lists rely on. Without
// it a run of blanks counts as one separator.
std::vector<std::string> Split(const std::string& text, char separator, size_t most, bool keepEmpty) {
    std::vector<std::string> parts;
    size_t from = 0;
    // The end position itself is still visited, so text ending in a separator yields a last empty
    // piece when keepEmpty is set.
    while (from <= text.size()) {
        size_t to = text.find(separator, from);
        if (to == std::string::npos) to = text.size();
        if (keepEmpty || to > from) parts.push_back(text.substr(from, std::min(to - from, most)));
        from = to + 1;
    }
    return parts;
}

// Writes to cells counted from a method's buffer address. A cell outside the valid range is
// skipped without an error, so an answer near the end of the range is stored in part. The port is
// borrowed, not owned.
class Store {
public:
    Store(LOCAL_PORT_STRUCT* port, int32_t base) : port_(port), base_(base) {}
    void Text(int32_t cell, const std::string& text) const {
        if (proc::CellInRange(base_ + cell)) PokeString(port_, base_ + cell, text.c_str());
    }
    void Number(int32_t cell, double value) const {
        if (proc::CellInRange(base_ + cell)) PokeWordDwordFloatDoubleFromDouble(port_, base_ + cell, value);
    }
    // At most `count` characters of text from `from` (counted from 0) as a number; none read 0.
    void NumberOf(int32_t cell, const std::string& text, size_t from, size_t count) const {
        // The test comes before substr, which throws when the start lies beyond the end of the
        // text.
        Number(cell, from < text.size() ? textnum::ReadDouble(text.substr(from, count).c_str()) : 0.0);
    }

private:
    LOCAL_PORT_STRUCT* port_;
    int32_t base_;
};

// Same guard as in NumberOf, giving an empty text when the item is shorter than the prefix to be
// stepped over.
std::string From(const std::string& text, size_t from) { return from < text.size() ? text.substr(from) : ""; }

int32_t RefuseBlocks(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "Received data block size to short. Need data block needed >= 2.");
    return PROTOCOL_REPLY_REJECTED;
}

// Stores as many fields as the answer holds. Item 0 is the word RESULT; chemical and tank are
// required, and an answer that ends after any later item is still PROTOCOL_OK, with the cells
// beyond it left untouched.
int32_t DecodeResult(LOCAL_PORT_STRUCT* port, const Store& s, const std::vector<std::string>& b) {
    if (b.size() < 3) return RefuseBlocks(port);
    s.Text(0, b[1]);
    // The offsets step over the names: 5 characters for Chem= and Tank=, 7 for Specie= and
    // Result=. Chem=1 therefore puts the whole item into the cell as text and 1 as its number.
    s.NumberOf(0, b[1], 5, 5);
    s.Text(1, b[2]);
    s.NumberOf(1, b[2], 5, 5);
    if (b.size() < 4) return PROTOCOL_OK;
    s.Text(2, b[3]);
    s.NumberOf(2, b[3], 7, 5);
    if (b.size() < 5) return PROTOCOL_OK;
    s.Text(3, b[4]);
    s.NumberOf(3, b[4], 7, 10);
    if (b.size() < 6) return PROTOCOL_OK;
    s.Text(4, b[5]);
    // The date item begins with Time=" and so needs 6 + 10 = 16 characters. A shorter one sets all
    // the date and time cells to 0, and the time item is not looked at.
    if (b[5].size() < 16) {
        for (int32_t cell = 4; cell <= 9; ++cell) s.Number(cell, 0);
        return PROTOCOL_OK;
    }
    // In Time="2017-04-11 the year starts at 6, the month at 11 and the day at 14.
    s.NumberOf(4, b[5], 6, 4);
    s.NumberOf(5, b[5], 11, 2);
    s.NumberOf(6, b[5], 14, 2);
    if (b.size() < 7) return PROTOCOL_OK;
    s.Text(7, b[6]);
    // hh:mm:ss takes 8 characters. With less, only the time cells become 0; the date stored above
    // stays.
    if (b[6].size() < 8) {
        for (int32_t cell = 7; cell <= 9; ++cell) s.Number(cell, 0);
        return PROTOCOL_OK;
    }
    s.NumberOf(7, b[6], 0, 4);
    s.NumberOf(8, b[6], 3, 2);
    s.NumberOf(9, b[6], 6, 2);
    return PROTOCOL_OK;
}

int32_t DecodeAnswer(LOCAL_PORT_STRUCT* port, int32_t commandClass, int32_t base, const uint8_t* a, int32_t n) {
    // The CR and the character before it are not part of the answer.
    const std::string text(reinterpret_cast<const char*>(a), static_cast<size_t>(n - 2));
    const Store s(port, base);
    if (commandClass >= kChemIds) {
        if (text.empty()) return RefuseBlocks(port);
        // CHEM_IDS "A1" "B2" splits at the quotes into the command word, A1, a blank and B2, so
        // the identifiers are the odd pieces. Empty pieces must be kept, or an empty identifier
        // would shift all that follow.
        const std::vector<std::string> pieces = Split(text, '"', kIdCharacters, true);
        // Halving the odd index gives consecutive cells: piece 1 goes to cell 0, piece 3 to cell
        // 1.
        for (size_t i = 1; i < pieces.size() && i < kIdPieces; i += 2) s.Text(static_cast<int32_t>(i / 2), pieces[i]);
        return PROTOCOL_OK;
    }
    const std::vector<std::string> b =
        Split(text, ' ', commandClass == kResult ? kResultBlockCharacters : kBlockCharacters, false);
    if (commandClass == kResult) return DecodeResult(port, s, b);
    if (b.size() < 2) return RefuseBlocks(port);
    if (commandClass == kVersion) {
        s.Text(0, From(b[1], 9));
        s.NumberOf(0, b[1], 9, 5);
        return PROTOCOL_OK;
    }
    // For STATUS Code=3 Description="Error" cell 0 gets the text Code=3 and the number 3.
    s.Text(0, b[1]);
    s.NumberOf(0, b[1], 5, 5);
    // Thirteen characters cover Description= and its opening quote. The closing quote is already
    // gone, being the character before the CR. An answer without a description leaves cell 1 as it
    // was.
    if (b.size() > 2) s.Text(1, From(b[2], 13));
    return PROTOCOL_OK;
}

// The tank of a result line is the write address's hexadecimal digits read as decimal; a status
// line names no tank, so its address plays no part.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                         uint16_t specie) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // A null text counts as empty. Unlike a read, which falls back to the status query, an unknown
    // write word is refused and nothing is sent.
    st->commandClass = kWriteTable.Lookup(extra1 ? extra1 : "", kRefused);
    std::string line;
    if (st->commandClass == kRefused) {
        SetProtocolErrorText(port, "Write command input error. Write command = STS, RESULT.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (st->commandClass == kWriteStatus) {
        // The range holds for the status as written: its low 16 bits would pass 65538 as 2 (Busy)
        // and -65532 as 4 (Disabled), and NaN is no status at all (not 0, Idle).
        const int64_t code = drv::TruncToInt64(value);
        if (std::isnan(value) || code < 0 || code > 4) {
            SetProtocolErrorText(port, "Write status range error. Range = 0 ~ 4.(Idle, Service, Busy, Error, Disabled)");
            return PROTOCOL_DRIVER_ERROR;
        }
        // The check above has confined code to 0 to 4, which the index into kStatusNames needs.
        line = Format("STATUS Chem=%1d Code=%1d Description=\"%s\"", station, static_cast<int>(code),
                      kStatusNames[code]);
    } else {
        // The result goes as decimal text: one that is no finite number would put nan or inf there.
        if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        int32_t tank = 0;
        // Address 12h, which is 18, becomes Tank=12. An address such as 1Ah has a digit with no
        // decimal reading and is refused.
        if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), tank))
            return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
        const plat::LocalTime now = plat::GetLocalTime();
        // The result is rounded to two decimals, so 1.256 goes out as 1.26. The time is this
        // computer's local time at the moment of the write.
        line = Format("RESULT Chem=%1d Tank=%1d Specie=%1d Result=%4.2f Time=\"%04d-%02d-%02d %02d:%02d:%02d\"", station,
                      tank, static_cast<int>(specie), value, now.year, now.month, now.day, now.hour, now.minute,
                      now.second);
    }
    const int32_t length = PutLine(port, line);
    if (length < 0) return -length;
    const drv::ReplyState reply = drv::PortReply(port);
    // The input is emptied before sending, so that bytes left from an earlier exchange are not
    // taken for the acknowledgement of this line.
    const int32_t r =
        drv::Exchange(port, port->requestFrame, length, kLine, reply, {.clearInputFirst = true, .minLength = 2});
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    if (BeginsWith(reply.area, n, "ACK")) return PROTOCOL_OK;
    if (BeginsWith(reply.area, n, "NAK")) {
        SetProtocolErrorText(port, "NAK code received. Please check write parameter.");
        return PROTOCOL_REPLY_REJECTED;
    }
    // Copied without its CR into a terminated string, since the reply area is handled by count and
    // %s needs an end.
    const std::string answer(reinterpret_cast<const char*>(reply.area), static_cast<size_t>(n - 1));
    SetProtocolErrorText(port, "Received ACK code error. Need Code = ACK, received code = %s.", answer.c_str());
    return PROTOCOL_REPLY_REJECTED;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Quali_Line Protocol"); }

// Fails the start with 0 when no state could be created; the read and write paths check for the
// state as well.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    // Any result other than a complete frame goes straight back to the caller. The lambda settles
    // the command class together with the line it sends, so decoding matches the request.
    const int32_t r = drv::ReadStep(port, kLine, reply, {.frame = port->requestFrame, .minLength = 4, .clearInputFirst = true},
                                    [&](uint8_t*, int32_t) {
                                        // A type text that is not in the table, an empty one
                                        // included, asks for the status.
                                        st->commandClass = kReadTable.Lookup(drv::TypeText(m).c_str(), kStatus);
                                        return PutLine(port, ReadLine(st->commandClass, *m));
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    // Has to stand before the size check: NAK and its CR are shorter than 8 and would otherwise be
    // reported as a short answer.
    if (BeginsWith(reply.area, n, "NAK")) {
        SetProtocolErrorText(port, "NAK code received. Please check read parameter.");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (n < kShortestAnswer) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Needed Size >= 8, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    return DecodeAnswer(port, st->commandClass, m->bufferAddress, reply.area, n);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    // The bit goes through the same range check as a word: as a status, 0 is sent as Idle and 1 as
    // Service.
    return WriteTransaction(port, station, address, static_cast<double>(value), extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    // Handed on whole to the shared routine; no command line is built from a block.
    return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Address,", "Buf address,",
                                            "Read Size(Quali_Line Protocol(ENC Techlonogy))"};
    // The five widths belong to the five captions in order, so a column added to one list needs
    // its entry in the other.
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(12, 15, 12, 12, 50));
}

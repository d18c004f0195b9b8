// BACnet/IP client: reads the present-value of BACnet objects with ReadPropertyMultiple, by ranges
// of instances or by read lists ("INI" methods, files READ_nnn.ini), from the peer of the port's
// UDP device or from devices behind a router (logical stations, LogicalStation_nnn.ini). Every
// frame is an Original-Unicast-NPDU written to the port's device; the driver opens no socket.
// Writes are in bacnet_write.cpp, the stack in the bacnet_*.h files.
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_ip.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "drivers/framework/support/alarming_tokenizer.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_link.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_tags.h"

namespace bacnet_ip {

int32_t ObjectTypeFromText(const char* text, int allowList) {
    struct Key {
        const char* key;
        size_t compared;  // "BINARY" compares its terminator too: only the whole text matches
        int32_t type;
    };
    static const Key kKeys[] = {{"ANALOG", 6, 2}, {"AI", 2, 0},  {"AO", 2, 1}, {"DIGITAL", 7, 5},
                                {"BINARY", 7, 5}, {"DI", 2, 3},  {"DO", 2, 4}, {"BI", 2, 3},
                                {"BO", 2, 4},     {"AV", 2, 2},  {"BV", 2, 5}, {"MV", 2, 19}};
    if (!text) text = "";
    for (const Key& k : kKeys) {
        if (strncasecmp(text, k.key, k.compared) == 0) return k.type;
    }
    if (!allowList) return -1;
    return strcasecmp(text, "INI") == 0 ? kListRequest : 3;
}

const char* ObjectTypeName(int32_t type) {
    switch (type) {
        case 0: return "AI";
        case 1: return "AO";
        case 2: return "AV";
        case 4: return "BO";
        case 5: return "BV";
        case 19: return "MV";
        default: return "BI";
    }
}

bool IsLocalStation(const DriverState& st, int32_t station) {
    return station <= 0 || station >= kStations || !st.stations[station].configured;
}

namespace {

int32_t ReplyLength(const uint8_t* a, int32_t, void*) { return a[2] << 8 | a[3]; }

}  // namespace

const drv::FrameRule& ReplyRule() {
    static const drv::FrameRule rule{.end = drv::EndRule::LengthFrom(kHeaderLength, ReplyLength),
                                     .capacity = kReceiveArea};
    return rule;
}

int32_t BeginNpdu(DriverState& st, int32_t station) {
    uint8_t* p = st.txBuffer;
    p[0] = 0x01;
    if (IsLocalStation(st, station)) {
        p[1] = 0x04;  // a reply is expected, no destination
        return 2;
    }
    const LogicalStation& s = st.stations[station];
    p[1] = 0x24;
    p[2] = static_cast<uint8_t>(s.network >> 8);
    p[3] = static_cast<uint8_t>(s.network);
    p[4] = 6;
    std::memcpy(p + 5, s.address, 6);
    p[11] = 0xFF;  // hop count
    return 12;
}

int32_t SendRequestFrame(LOCAL_PORT_STRUCT* port, DriverState& st, int32_t length) {
    const int32_t sent = bacnet::SendBvlcFrame(port, st.txBuffer, length);
    CallDisplaySendCodeNextLine(port->portNumber);
    drv::ResetReply(st.reply.State(), kHeaderLength);
    if (port->responseTimer) port->responseTimer->Reset();
    return sent;
}

namespace {

bool IsReadListRequest(const DriverState& st, int32_t start) {
    return st.requestObjectType == kListRequest && start >= 0 && start < kReadLists &&
           st.readLists[start].count > 0;
}

}  // namespace

int32_t SendReadPropertyMultiple(LOCAL_PORT_STRUCT* port, DriverState& st, int32_t station, const char* typeText,
                                 int32_t start, int32_t count) {
    st.requestObjectType = ObjectTypeFromText(typeText, 1);
    const bool list = IsReadListRequest(st, start);
    auto carried = [](int32_t instance) {
        return instance >= 0 && static_cast<uint32_t>(instance) <= bacnet::kMaxInstance;
    };
    int32_t objects = count < 0 ? 0 : count;
    if (list) {
        objects = 0;
        for (int32_t i = 0; i < st.readLists[start].count; ++i) objects += carried(st.readLists[start].instances[i]);
    }
    const int32_t rangeType = st.requestObjectType == kListRequest ? 3 : st.requestObjectType;
    // An instance past 22 bits would name another object; a frame of 1520 octets or more cannot
    // go out. Either is refused before anything is sent.
    if (!list && objects > 0 &&
        (start < 0 || int64_t{start} + objects - 1 > static_cast<int64_t>(bacnet::kMaxInstance))) {
        SetProtocolErrorText(port, "Object Instance Error. First Instance = %d, Last Instance = %lld, Limit = %u.",
                             start, static_cast<long long>(int64_t{start} + objects - 1), bacnet::kMaxInstance);
        return PROTOCOL_BAD_ADDRESS;
    }
    int32_t n = BeginNpdu(st, station);
    constexpr int32_t kSpecOctets = 9;
    const int32_t limit = (bacnet::kMaxBvlcFrame - bacnet::kBvlcHeader - n - 4) / kSpecOctets;
    if (objects > limit) return drv::RefuseTooLong(port, "Objects", objects, limit);

    CallPlcDeviceClear(&port->device);
    ++st.invokeId;
    n += bacnet::EncodeReadPropertyMultipleHeader(st.txBuffer + n, st.invokeId);
    auto addObject = [&](int32_t type, int32_t instance) {
        n += bacnet::EncodeReadAccessSpecStart(st.txBuffer + n, static_cast<uint16_t>(type),
                                               static_cast<uint32_t>(instance));
        n += bacnet::EncodePropertyReference(st.txBuffer + n, bacnet::kPresentValue, -1);
        n += bacnet::EncodeReadAccessSpecEnd(st.txBuffer + n);
    };
    if (list) {
        const ReadList& l = st.readLists[start];
        for (int32_t i = 0; i < l.count; ++i) {
            if (carried(l.instances[i])) addObject(l.types[i], l.instances[i]);
        }
    } else {
        for (int32_t i = 0; i < objects; ++i) addObject(rangeType, start + i);
    }
    SendRequestFrame(port, st, n);
    st.dataLength = 0;
    return PROTOCOL_OK;
}

namespace {

// Acknowledges a received segment: Segment-ACK 40h (positive, from the client) naming the last
// segment taken in order and the window the device proposed. A segment of the window that the
// clearing of the input drops is out of order for the next one, which asks for it again.
void SendSegmentAck(LOCAL_PORT_STRUCT* port, DriverState& st, int32_t station, uint8_t sequence) {
    CallPlcDeviceClear(&port->device);
    int32_t n = BeginNpdu(st, station);
    st.txBuffer[n++] = bacnet::kPduSegmentAck;
    st.txBuffer[n++] = st.invokeId;
    st.txBuffer[n++] = sequence;
    st.txBuffer[n++] = st.ackInfo.proposedWindowSize;
    SendRequestFrame(port, st, n);
}

// The service data of an accepted APDU (or of one of its segments) into dataArea. A segment is
// appended only when it is the next in sequence, so a segment the device sends again (its
// acknowledgement was lost) is not taken twice. Answers the sequence number to acknowledge.
uint8_t TakeServiceData(DriverState& st, const uint8_t* data, int32_t length) {
    const bool first = !st.ackInfo.segmented || st.ackInfo.sequenceNumber == 0;
    if (first) {
        st.segmentDropped = false;
        st.nextSegment = 1;
        if (length < kDataArea) {
            std::memcpy(st.dataArea, data, static_cast<size_t>(length));
            st.dataLength = length;
        } else {
            st.dataLength = 0;
            st.segmentDropped = true;
        }
        return 0;
    }
    if (st.ackInfo.sequenceNumber != st.nextSegment) return static_cast<uint8_t>(st.nextSegment - 1);
    ++st.nextSegment;
    // Once a segment did not fit, the later ones would land in its place: none is appended.
    if (!st.segmentDropped && st.dataLength + length < kDataArea) {
        std::memcpy(st.dataArea + st.dataLength, data, static_cast<size_t>(length));
        st.dataLength += length;
    } else {
        st.segmentDropped = true;
    }
    return st.ackInfo.sequenceNumber;
}

}  // namespace

int32_t TakeReply(LOCAL_PORT_STRUCT* port, DriverState& st, int32_t station, uint8_t expectedService) {
    const uint8_t* a = st.reply.bytes;
    const int32_t n = st.reply.count;
    // A BACnet/IP Original-Unicast-NPDU of version 1; the APDU follows the NPDU of a local reply
    // (6) or of a routed one with SNET, SLEN 6 and SADR (15).
    if (n < 8 || a[0] != 0x81 || a[1] != 0x0A || a[4] != 0x01) return kDiscard;
    st.apduOffset = IsLocalStation(st, station) ? 6 : 15;
    if (n - st.apduOffset < 3) return kDiscard;
    const uint8_t* apdu = a + st.apduOffset;
    const int32_t length = n - st.apduOffset;

    st.serviceChoice = 0;
    st.ackInfo = bacnet::ApduAckInfo{};
    uint8_t reason = 0;
    int header = 3;
    st.pduType = bacnet::DecodeApdu(nullptr, apdu, length, &reason, &header, &st.serviceChoice, &st.ackInfo);
    switch (st.pduType) {
        case bacnet::kPduError:
        case bacnet::kPduReject:
        case bacnet::kPduAbort:
            if (st.ackInfo.invokeId != st.invokeId) return kDiscard;
            if (st.pduType == bacnet::kPduError) {
                SetProtocolErrorText(port, "PDU Type ERROR Message Received from Controller.");
            } else if (st.pduType == bacnet::kPduReject) {
                SetProtocolErrorText(port, "PDU Type REJECT Message Received from Controller. \n%s",
                                     bacnet::RejectReasonText(reason).c_str());
            } else {
                SetProtocolErrorText(port, "PDU Type ABORT Message Received from Controller. \n%s",
                                     bacnet::AbortReasonText(reason).c_str());
            }
            return PROTOCOL_REPLY_REJECTED;
        case bacnet::kPduUnconfirmedRequest:
        case bacnet::kPduSegmentAck:
            break;  // no invoke ID; their service choice never matches
        default:
            if (st.ackInfo.invokeId != st.invokeId) return kDiscard;
    }
    if (st.serviceChoice != expectedService) return kDiscard;
    if (header > length) header = length;
    const uint8_t ackSequence = TakeServiceData(st, apdu + header, length - header);
    if (!st.ackInfo.segmented) return kAccepted;
    SendSegmentAck(port, st, station, ackSequence);
    const bool complete = !st.ackInfo.moreFollows && ackSequence == st.ackInfo.sequenceNumber;
    return complete ? kAccepted : kSegmentTaken;
}

}  // namespace bacnet_ip

using namespace bacnet_ip;

namespace {

// ---- Side files ----------------------------------------------------------------------------------

std::string SideFile(const char* format, int number) {
    return drv::ProjectFilePathFor(drv::ProjectFolderRule::RegistryProbedThreeLevel, format, number);
}

// "AI,12": the type at the start of the line, the instance in the second field. Lines with an
// unknown type or without a second field take no entry.
void LoadReadList(LOCAL_PORT_STRUCT* port, DriverState& st, int32_t number) {
    ReadList& list = st.readLists[number];
    if (list.loaded) return;
    list = ReadList{};
    list.loaded = true;
    std::FILE* f = std::fopen(SideFile("SCAN\\READ_%03d.ini", number).c_str(), "r");
    if (!f) return;
    char line[260];
    for (int i = 0; i < 512 && list.count < kListEntries && ReadTextLine(f, line, sizeof line); ++i) {
        const int32_t type = ObjectTypeFromText(line, 0);
        if (type < 0) continue;
        AlarmingCommaBlockString fields(line);
        char skipped[2];
        fields.GetToken(skipped, sizeof skipped);
        if (fields.IsEnd()) continue;
        int32_t instance = 0;
        fields.GetLong(instance);
        list.types[list.count] = type;
        list.instances[list.count] = instance;
        ++list.count;
    }
    std::fclose(f);
    (void)port;
}

void LoadReadLists(LOCAL_PORT_STRUCT* port, DriverState& st) {
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT& m = port->readMethods[i];
        if (m.enabled && strcasecmp(drv::TypeText(&m).c_str(), "INI") == 0 && m.startAddress >= 0 &&
            m.startAddress < kReadLists) {
            LoadReadList(port, st, m.startAddress);
        }
    }
}

// Line k: "network,C0.A8.01.14.BA.C0" makes station k the device with that MAC address on that
// network; a network of 0 (or none) leaves it local.
void LoadLogicalStations(LOCAL_PORT_STRUCT* port, DriverState& st) {
    std::FILE* f = std::fopen(SideFile("SCAN\\LogicalStation_%03d.ini", port->portNumber).c_str(), "r");
    if (!f) return;
    char line[260];
    for (int station = 1; station < kStations && ReadTextLine(f, line, sizeof line); ++station) {
        AlarmingCommaBlockString fields(line);
        int16_t network = 0;
        fields.GetShort(network);
        if (network == 0) continue;
        LogicalStation& s = st.stations[station];
        s.configured = true;
        s.network = static_cast<uint16_t>(network);
        char mac[50];
        fields.GetToken(mac, sizeof mac);
        AlarmingCommaBlockString bytes(mac);
        bytes.SetSeparator('.');
        for (uint8_t& b : s.address) {
            int16_t v = 0;
            bytes.GetHexShort(v);
            b = static_cast<uint8_t>(v);
        }
    }
    std::fclose(f);
}

// ---- Storing an acknowledgement ------------------------------------------------------------------

int32_t DecodeReadPropertyMultipleAck(LOCAL_PORT_STRUCT* port, DriverState& st, const SCAN_METHOD_STRUCT& m) {
    if (st.dataLength <= 1) {
        SetProtocolErrorText(port, "Read Data Too Short. Read Data Area Size = %d.", st.dataLength);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t start = m.startAddress;
    WalkReadAccessResults(st, AccessErrors::PassOver, [&](uint16_t type, uint32_t instance, const bacnet::BacnetValue& v) {
        bool ok = false;
        const double value = bacnet::ApplicationValueToDouble(v.tag, v, &ok);
        if (!ok) return true;
        if (st.requestObjectType == kListRequest) {
            if (start < 0 || start >= kReadLists) return true;
            const ReadList& list = st.readLists[start];
            for (int32_t i = 0; i < list.count; ++i) {
                if (list.types[i] == type && static_cast<uint32_t>(list.instances[i]) == instance) {
                    PokeWordDwordFloatFromDouble(port, m.bufferAddress + i, value);
                }
            }
        } else if (type == st.requestObjectType && int64_t{instance} >= start &&
                   int64_t{instance} < int64_t{start} + m.readSize) {
            PokeValueFromDouble(port, &m, m.bufferAddress + static_cast<int32_t>(instance - start), value);
        }
        return true;
    });
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "BacNet IP Protocol"); }

// The option text is not used (its first field was read and kept nowhere).
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<DriverState>(port);
    if (!st) return 0;
    LoadReadLists(port, *st);
    LoadLogicalStations(port, *st);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<DriverState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        const int32_t r = SendReadPropertyMultiple(port, *st, m->station, drv::TypeText(m).c_str(), m->startAddress,
                                                   m->readSize);
        if (r != PROTOCOL_OK) return r;
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    // A frame of another exchange is forgotten and an acknowledged segment taken; either restarts
    // the response timer, within four time-outs.
    const int32_t r = drv::CollectReplyUntil(port, ReplyRule(), st->reply.State(), kHeaderLength,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t*, int32_t) {
                                                 const int32_t t = TakeReply(port, *st, m->station, 14);
                                                 return t == kSegmentTaken ? kDiscard : t;
                                             });
    if (r != drv::kFrameComplete) return r;
    return DecodeReadPropertyMultipleAck(port, *st, *m);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);

// The row's cells are the captions', but its read size cell starts 4 units into the last column
// and runs 54 units from there, past the caption's 50.
drv::ColumnLayout RowColumns() {
    drv::ColumnLayout l = kColumns;
    l.lastCellStart = 4;
    l.lastCellEnd = 4 + 54;
    return l;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(Bacnet IP Protocol)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

// A list request shows one line per entry of its list: the type name and the instance.
void DriverDrawMethod(LOCAL_PORT_STRUCT* port, VlDrawContext* dc, int32_t x, int32_t y,
                      const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    auto* st = DriverStateOf<DriverState>(port);
    const ReadList* list = nullptr;
    if (st && strcasecmp(drv::TypeText(method).c_str(), "INI") == 0) {
        const ReadList& l = st->readLists[static_cast<uint32_t>(method->startAddress) % kReadLists];
        if (l.count > 0) list = &l;
    }
    if (!list) {
        drv::DrawMethodRow(dc, x, y, method, RowColumns());
        return;
    }
    SCAN_METHOD_STRUCT first = *method;
    std::snprintf(first.typeText, sizeof first.typeText, "%s", ObjectTypeName(list->types[0]));
    first.startAddress = list->instances[0];
    drv::DrawMethodRow(dc, x, y, &first, RowColumns().DecimalStart());  // the instance, always in decimal
    const int32_t unit = drv::CharacterUnit(dc);
    const int32_t height = drv::FontHeight(dc);
    const int32_t typeLeft = x + unit * kColumns.widths[0];
    const int32_t instanceLeft = typeLeft + unit * kColumns.widths[1];
    for (int32_t i = 1; i < list->count; ++i) {
        const int32_t top = y + i * height;
        VL_RECT typeCell{typeLeft, top, instanceLeft, top + height};
        DrawTextInRect(dc, ObjectTypeName(list->types[i]), &typeCell, VL_DT_CENTER);
        char instance[16];
        std::snprintf(instance, sizeof instance, "%3d", list->instances[i]);
        VL_RECT instanceCell{instanceLeft, top, instanceLeft + unit * kColumns.widths[2], top + height};
        DrawTextInRect(dc, instance, &instanceCell, VL_DT_CENTER);
    }
}

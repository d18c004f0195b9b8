// The BACnet application layer: PDU decoding, the reason texts and the service encoders.
#include <gtest/gtest.h>

#include "drivers/framework/testkit/bytes.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_apdu.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_services.h"

namespace {

using namespace bacnet;
using vl::testkit::Bytes;
using vl::testkit::Hex;

struct Decoded {
    uint8_t type = 0xFF, reason = 0, service = 0;
    int header = 0;
    ApduAckInfo info{};
};
Decoded Decode(const char* hex) {
    Decoded d;
    Bytes b = Hex(hex);
    d.type = DecodeApdu(nullptr, b.data(), static_cast<int>(b.size()), &d.reason, &d.header, &d.service, &d.info);
    return d;
}

TEST(BacnetApdu, DecodesEachPduType) {
    Decoded ack = Decode("30 07 0E");
    EXPECT_EQ(ack.type, kPduComplexAck);
    EXPECT_EQ(ack.info.invokeId, 7);
    EXPECT_EQ(ack.service, 14);
    EXPECT_EQ(ack.header, 3);
    Decoded segment = Decode("3C 07 00 04 0E");
    EXPECT_EQ(segment.header, 5);
    EXPECT_EQ(segment.info.segmented, 1);
    EXPECT_EQ(segment.info.moreFollows, 1);
    EXPECT_EQ(segment.info.proposedWindowSize, 4);
    EXPECT_EQ(segment.service, 14);
    Decoded reject = Decode("60 07 09");
    EXPECT_EQ(reject.type, kPduReject);
    EXPECT_EQ(reject.info.invokeId, 7);
    EXPECT_EQ(reject.reason, 9);
    Decoded simple = Decode("20 05 0F");
    EXPECT_EQ(simple.type, kPduSimpleAck);
    EXPECT_EQ(simple.service, 15);
    Decoded error = Decode("50 05 0F 91 02 91 20");
    EXPECT_EQ(error.type, kPduError);
    EXPECT_EQ(error.info.invokeId, 5);
    EXPECT_EQ(Decode("40 01 00 01").header, 1);
    EXPECT_EQ(Decode("10 08").header, 2);
    // Short or unknown PDUs are not decoded.
    EXPECT_EQ(Decode("3C 07 00").type, 0);
    EXPECT_EQ(Decode("60 07").type, 0);
    EXPECT_EQ(Decode("80 00 00").type, 0);
    EXPECT_EQ(Decode("").type, 0);
}

TEST(BacnetApdu, HandlersAndCommunicationControl) {
    static int called = 0;
    SetComplexAckHandler(14, [](const uint8_t*, int length, void*, const ApduAckInfo&) { called = length; });
    SetComplexAckHandler(15, [](const uint8_t*, int, void*, const ApduAckInfo&) { called = -1; });  // Simple-ACK service
    Decode("30 01 0E AA BB");
    EXPECT_EQ(called, 2);
    Decode("30 01 0F");
    EXPECT_EQ(called, 2);
    EXPECT_FALSE(IsServiceSupported(14));
    SetConfirmedHandler(14, [](const uint8_t*, int, void*, const ConfirmedRequestInfo&) {});
    EXPECT_TRUE(IsServiceSupported(14));
    SetConfirmedHandler(14, nullptr);
    SetComplexAckHandler(14, nullptr);

    EXPECT_TRUE(IsDccEnabled());
    EXPECT_FALSE(SetDccState(3, 1));
    ASSERT_TRUE(SetDccState(1, 2));
    EXPECT_EQ(GetDccSecondsLeft(), 120u);
    EXPECT_EQ(Decode("10 08").type, 0);  // unconfirmed requests are ignored while disabled
    DccTimerTick(100);
    EXPECT_TRUE(IsDccDisabled());
    DccTimerTick(100);
    EXPECT_TRUE(IsDccEnabled());
    EXPECT_EQ(GetApduTimeout(), 3000u);
    EXPECT_EQ(GetApduRetries(), 3u);
}

TEST(BacnetApdu, SegmentAndApduLimits) {
    EXPECT_EQ(EncodeMaxSegmentsMaxApdu(0, 1476), 0x05);
    EXPECT_EQ(EncodeMaxSegmentsMaxApdu(64, 480), 0x63);
    EXPECT_EQ(EncodeMaxSegmentsMaxApdu(65, 2000), 0x70);
    EXPECT_EQ(DecodeMaxSegments(0x70), 65);
    EXPECT_EQ(DecodeMaxApdu(0x05), 1476);
    EXPECT_EQ(DecodeMaxApdu(0x06), 0);
}

TEST(BacnetApdu, ReasonTexts) {
    EXPECT_EQ(RejectReasonText(9), "Reject Reason = Unrecognized Service. Code = 9");
    EXPECT_EQ(RejectReasonText(2), "Reject Reason = Unknown(New). Code = 2");
    EXPECT_EQ(AbortReasonText(255), "Abort Reason = Unknown(New). Code = 255");
    EXPECT_EQ(AbortReasonText(3), "Abort Reason = Preempted By Higher Proorty Task. Code = 3");
}

template <typename Encode>
Bytes Encoded(Encode encode) {
    uint8_t out[kServiceBuffer];
    const int n = encode(out);
    return Bytes(out, out + (n > 0 ? n : 0));
}

TEST(BacnetServices, RequestsEncodeAsTheStandardWrites) {
    ReadAccessSpec second{.objectType = 2, .instance = 7};
    PropertyReference pv{.property = 85};
    PropertyReference indexed{.property = 87, .arrayIndex = 3};
    pv.next = &indexed;
    second.properties = &pv;
    ReadAccessSpec first{.objectType = 0, .instance = 1, .properties = &pv, .next = &second};
    WritePropertyData w;
    w.objectType = 1;
    w.instance = 25;
    w.property = 85;
    w.valueLength = EncodeApplicationReal(w.value, 21.5f);
    struct Row {
        const char* name;
        Bytes got;
        const char* want;
    } rows[] = {
        {"Who-Is with limits", Encoded([](uint8_t* p) { return EncodeWhoIs(p, 0, 4194303); }), "10 08 09 00 1B 3F FF FF"},
        {"Who-Is, a limit out of range", Encoded([](uint8_t* p) { return EncodeWhoIs(p, 0, 4194304); }), "10 08"},
        {"WriteProperty, no priority", Encoded([&](uint8_t* p) { return EncodeWritePropertyRequest(p, 5, w); }),
         "00 05 05 0F 0C 00 40 00 19 19 55 3E 44 41 AC 00 00 3F"},
        {"ReadProperty with an index", Encoded([](uint8_t* p) {
             return EncodeReadPropertyRequest(p, 3, ReadPropertyData{8, 1, 76, 0});
         }),
         "00 05 03 0C 0C 02 00 00 01 19 4C 29 00"},
        {"ReadPropertyMultiple of two objects",
         Encoded([&](uint8_t* p) { return EncodeReadPropertyMultipleRequest(p, kServiceBuffer, 1, &first); }),
         "00 05 01 0E 0C 00 00 00 01 1E 09 55 09 57 19 03 1F 0C 00 80 00 07 1E 09 55 09 57 19 03 1F"},
        {"a part that does not fit refuses the whole",
         Encoded([&](uint8_t* p) { return EncodeReadPropertyMultipleRequest(p, 20, 1, &first); }), ""},
        {"I-Am", Encoded([](uint8_t* p) { return EncodeIAm(p, 260001, 1476, 3, 260); }),
         "10 00 C4 02 03 F7 A1 22 05 C4 91 03 22 01 04"},
        {"DeviceCommunicationControl", Encoded([](uint8_t* p) {
             return EncodeDeviceCommunicationControl(p, 2, 5, 1, "pw");
         }),
         "00 05 02 11 09 05 19 01 2B 00 70 77"},
        {"ReinitializeDevice", Encoded([](uint8_t* p) { return EncodeReinitializeDevice(p, 2, 0, nullptr); }),
         "00 05 02 14 09 00"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, Hex(r.want)) << r.name;
    w.priority = 8;
    EXPECT_EQ(Encoded([&](uint8_t* p) { return EncodeWritePropertyRequest(p, 5, w); }),
              Hex("00 05 05 0F 0C 00 40 00 19 19 55 3E 44 41 AC 00 00 3F 49 08"));
}

TEST(BacnetServices, DecodersRefuseMissingOrWrongTags) {
    WritePropertyData w;
    Bytes good = Hex("0C 00 40 00 19 19 55 3E 44 41 AC 00 00 3F 49 08");
    EXPECT_EQ(DecodeWritePropertyRequest(good.data(), static_cast<int>(good.size()), &w), 16);
    EXPECT_EQ(w.priority, 8);
    EXPECT_EQ(w.valueLength, 5);
    Bytes noPriority = Hex("0C 00 40 00 19 19 55 3E 91 01 3F");
    EXPECT_EQ(DecodeWritePropertyRequest(noPriority.data(), 11, &w), 11);
    EXPECT_EQ(w.priority, 16);
    Bytes zero = Hex("0C 00 40 00 19 19 55 3E 91 01 3F 49 00");
    EXPECT_EQ(DecodeWritePropertyRequest(zero.data(), 13, &w), -5);
    Bytes open = Hex("0C 00 40 00 19 19 55 3E 91 01");
    EXPECT_EQ(DecodeWritePropertyRequest(open.data(), 10, &w), -2);

    uint32_t instance = 0;
    Bytes iAm = Hex("C4 02 03 F7 A1 22 05 C4 91 03 22 01 04");
    EXPECT_EQ(DecodeIAm(iAm.data(), 13, &instance, nullptr, nullptr, nullptr), 13);
    EXPECT_EQ(instance, 260001u);
    Bytes notDevice = Hex("C4 00 03 F7 A1 22 05 C4 91 03 22 01 04");
    EXPECT_EQ(DecodeIAm(notDevice.data(), 13, &instance, nullptr, nullptr, nullptr), -1);
    int32_t low = -1, high = -1;
    Bytes whoIs = Hex("10 08 09 00 1B 3F FF FF");
    EXPECT_EQ(DecodeWhoIsApdu(whoIs.data(), 8, &low, &high), 8);
    EXPECT_EQ(high, 4194303);
    EXPECT_EQ(DecodeWhoIsApdu(whoIs.data() + 1, 7, &low, &high), -1);

    ReadPropertyData rp;
    int at = 0, length = 0;
    Bytes rpAck = Hex("0C 00 00 00 01 19 55 3E 44 41 20 00 00 3F");
    EXPECT_EQ(DecodeReadPropertyAck(rpAck.data(), 14, &rp, &at, &length), 14);
    EXPECT_EQ(at, 8);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(DecodeReadPropertyAck(rpAck.data(), 13, &rp, &at, &length), -1);

    uint8_t state = 9;
    CharacterString pw;
    Bytes reinit = Hex("00 05 02 14 09 01 1B 00 70 77");
    uint8_t id = 0;
    EXPECT_EQ(DecodeReinitializeDeviceApdu(reinit.data(), 10, &id, &state, &pw), 10);
    EXPECT_EQ(id, 2);
    EXPECT_TRUE(pw.EqualsText("pw"));
    EXPECT_EQ(DecodeReinitializeDeviceApdu(reinit.data(), 4, &id, &state, &pw), -1);

    // The acknowledgement walk's property reference: after the identifier, the tag that follows.
    struct Row {
        const char* bytes;
        int consumed;
        uint32_t property;
        int32_t index;
        uint8_t lastTag;
    } refs[] = {
        {"29 55 4E", 2, 85, -1, 4},
        {"29 55 19 02 4E", 4, 85, 2, 1},
        {"29 55 5E", 2, 85, -1, 5},
        {"4E 44", 1, 0, -1, 4},
        {"1F 0C", 1, 0, -1, 0},
        {"44 41", -1, 0, -1, 0},
    };
    for (const Row& r : refs) {
        Bytes b = Hex(r.bytes);
        uint32_t property = 99;
        int32_t index = 99;
        uint8_t tag = 99;
        EXPECT_EQ(DecodePropertyReference(b.data(), static_cast<int>(b.size()), &property, &index, &tag), r.consumed)
            << r.bytes;
        if (r.consumed > 0) {
            EXPECT_EQ(property, r.property) << r.bytes;
            EXPECT_EQ(index, r.index) << r.bytes;
            EXPECT_EQ(tag, r.lastTag) << r.bytes;
        }
    }
}

}  // namespace

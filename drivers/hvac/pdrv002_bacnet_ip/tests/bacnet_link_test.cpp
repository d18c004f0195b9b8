// The network layer header, the BACnet/IP frame and the link's senders through the port's device.
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/framework/tests/in_process_host.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_link.h"

namespace {

using namespace bacnet;
using vl::testkit::Bytes;
using vl::testkit::Hex;

TEST(BacnetNpdu, EncodeAndDecode) {
    NpduData npdu;
    InitNpduData(&npdu, true, 0);
    uint8_t out[kMaxNpduHeader];
    EXPECT_EQ(Bytes(out, out + EncodeNpdu(out, nullptr, nullptr, &npdu)), Hex("01 04"));
    BacnetAddress routed;
    routed.network = 5;
    routed.length = 6;
    const uint8_t mac[6] = {0xC0, 0xA8, 0x01, 0x14, 0xBA, 0xC0};
    std::memcpy(routed.address, mac, 6);
    EXPECT_EQ(Bytes(out, out + EncodeNpdu(out, &routed, nullptr, &npdu)), Hex("01 24 00 05 06 C0 A8 01 14 BA C0 FF"));
    EXPECT_EQ(EncodeNpdu(nullptr, nullptr, nullptr, &npdu), 0);

    BacnetAddress dest, src;
    NpduData got;
    Bytes fromRouter = Hex("01 08 00 05 06 C0 A8 01 14 BA C0 30");
    EXPECT_EQ(DecodeNpdu(fromRouter.data(), 12, &dest, &src, &got), 11);
    EXPECT_EQ(src.network, 5);
    EXPECT_EQ(src.length, 6);
    EXPECT_EQ(dest.network, 0);
    EXPECT_EQ(got.messageType, 256);
    Bytes tooLong = Hex("01 08 00 05 08 00 00 00 00 00 00 00 00");
    EXPECT_EQ(DecodeNpdu(tooLong.data(), 13, &dest, &src, &got), -1);
    EXPECT_EQ(DecodeNpdu(fromRouter.data(), 8, &dest, &src, &got), -1);  // the address runs past the data
    Bytes message = Hex("01 80 81 01 04");
    EXPECT_EQ(DecodeNpdu(message.data(), 5, &dest, &src, &got), 5);
    EXPECT_EQ(got.messageType, 0x81);
    EXPECT_EQ(got.vendorId, 0x0104);
    GetBroadcastAddress(&dest);
    EXPECT_EQ(dest.network, 0xFFFF);
    EXPECT_EQ(dest.macLength, 6);
}

TEST(BacnetLink, FramesGoToThePortsDevice) {
    ScopedHost host;
    vl::testkit::KitPort port;
    port.Device().AcceptAnyRequest(true);
    ASSERT_EQ(SendWhoIs(&port.Record()), 18);
    ASSERT_EQ(SendWhoIsGlobal(&port.Record()), 18);
    ASSERT_EQ(port.Device().Writes().size(), 2u);
    EXPECT_EQ(port.Device().Writes()[0], Hex("81 0A 00 12 01 20 FF FF 00 FF 10 08 09 00 1B 3F FF FF"));

    // The largest NPDU header (17 octets) must still fit: a 1502-octet PDU goes, 1503 do not.
    Bytes pdu(1503, 0);
    EXPECT_EQ(SendBvlcUnicastPdu(nullptr, nullptr, pdu.data(), 1503, &port.Record()), -4);
    EXPECT_EQ(SendBvlcUnicastPdu(nullptr, nullptr, pdu.data(), 1502, &port.Record()), 1506);
    ASSERT_EQ(port.Device().Writes().size(), 3u);
    EXPECT_EQ(port.Device().Writes()[2].size(), 1506u);
    EXPECT_EQ(SendBvlcFrame(&port.Record(), pdu.data(), 1516), -1);  // 1520 octets
    EXPECT_EQ(port.Device().Writes().size(), 3u);
    EXPECT_FALSE(IsLinkHandleSet());
    EXPECT_EQ(ClearLinkHandle(7), 7);
}

}  // namespace

#pragma once
// The reply fuzzer's seeds of one plug-in: the calls it makes and the good replies it mutates,
// kept beside the plug-in's tests as tests/fuzz_seeds.txt.
//
// One record a line; '#' starts a comment line. A record is a word and key=value fields; a value
// with blanks or nothing in it goes in double quotes (inside: \" \\ \n \r \t \xNN). Numbers are
// decimal or 0x hexadecimal; byte texts are as the kit's tables write them (Hex: "01 03 'AB'").
//
//   option text="9,1"                      a port option text (one is picked per binding)
//   read station=5 type="3" start=0x1F hex=1 buffer=10 size=2 data=0 [stationText="5"]
//                                          a read method (data: 0 WORD .. 5 INT64; hex: the start
//                                          address was written in hexadecimal)
//   write kind=word station=3 address=0x10 value=258 extra1="7" extra2=0
//   write kind=bit station=4 address=0 value=1
//   write kind=block station=1 address=0 blockType=9 block="00 00 80 3F"
//                                          a write (block: the bytes, one element a byte for
//                                          blockType 1)
//   reply request="01 03 00 00 00 01 84 0A" bytes="01 03 02 00 2A 39 9B"
//                                          a good reply to that request (no request: the device
//                                          speaks unasked)
//   setting key="Software\\Halvoren\\App" name="Value" text="1"
//                                          a text setting written before the run (into the
//                                          run's own state folder), as the panel's would be
//   udp peer="127.0.0.12:3021" answer="127.0.0.1:3031"
//                                          for a driver with UDP sockets of its own: the fuzzer
//                                          binds a socket at `peer`, takes every datagram sent
//                                          there as a request and answers it at `answer` (each
//                                          piece of the reply a datagram); records of one peer
//                                          answer at each of their addresses, one without
//                                          `answer` takes requests and answers none
//
// Records are independent of each other, so a file may be sorted and merged line by line. The
// driver tables write them when the test runs with VL_KIT_SEEDS_OUT set (scripts/fuzz-drivers
// --harvest), and they can be written by hand.
#include <istream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/cases.h"
#include "drivers/framework/testkit/fuzz/udp_peers.h"

namespace vl::testkit::fuzz {

struct SeedReply {
    Bytes request;  // empty: unasked
    Bytes reply;
};

struct SeedSetting {
    std::string key, name, text;
};

struct SeedUdpPeer {
    UdpEndpoint at;
    std::vector<UdpEndpoint> answers;
};

struct Seeds {
    std::vector<std::string> options;
    std::vector<Method> reads;
    std::vector<Call> writes;
    std::vector<SeedReply> replies;
    std::vector<SeedSetting> settings;
    std::vector<SeedUdpPeer> udpPeers;  // one per peer address, in the order first named
    bool Empty() const {
        return options.empty() && reads.empty() && writes.empty() && replies.empty() && settings.empty() &&
               udpPeers.empty();
    }
};

// Adds the records of a seed file to `seeds`; false with "line n: reason" in `error` at the first
// record it cannot read.
bool ReadSeeds(std::istream& in, Seeds& seeds, std::string& error);
bool ReadSeedFile(const std::string& path, Seeds& seeds, std::string& error);

// The records of one table case: its option, its call and its exchanges (reply chunks joined).
std::vector<std::string> SeedRecordsOf(const Case& c);

}  // namespace vl::testkit::fuzz

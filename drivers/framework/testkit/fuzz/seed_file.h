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
//
// Records are independent of each other, so a file may be sorted and merged line by line. The
// driver tables write them when the test runs with VL_KIT_SEEDS_OUT set (scripts/fuzz-drivers
// --harvest), and they can be written by hand.
#include <istream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/cases.h"

namespace vl::testkit::fuzz {

struct SeedReply {
    Bytes request;  // empty: unasked
    Bytes reply;
};

struct Seeds {
    std::vector<std::string> options;
    std::vector<Method> reads;
    std::vector<Call> writes;
    std::vector<SeedReply> replies;
    bool Empty() const { return options.empty() && reads.empty() && writes.empty() && replies.empty(); }
};

// Adds the records of a seed file to `seeds`; false with "line n: reason" in `error` at the first
// record it cannot read.
bool ReadSeeds(std::istream& in, Seeds& seeds, std::string& error);
bool ReadSeedFile(const std::string& path, Seeds& seeds, std::string& error);

// The records of one table case: its option, its call and its exchanges (reply chunks joined).
std::vector<std::string> SeedRecordsOf(const Case& c);

}  // namespace vl::testkit::fuzz

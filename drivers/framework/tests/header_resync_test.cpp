// Resynchronising a reply on its leading header bytes, through the collector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/support/header_resync.h"
#include "drivers/framework/testkit/bytes.h"

namespace {

using vl::testkit::Bytes;
using vl::testkit::Hex;
using vl::testkit::ToHex;

constexpr drv::LeadingHeader kHeader{{0x86, 0x68, 0x68, 0x83}, 4};

// Bytes handed to the collector one call at a time.
struct Feed {
    Bytes bytes;
    size_t at = 0;
    static int32_t Read(void* context, uint8_t* into, int32_t max) {
        auto* f = static_cast<Feed*>(context);
        if (f->at >= f->bytes.size() || max <= 0) return 0;
        *into = f->bytes[f->at++];
        return 1;
    }
};

TEST(HeaderResync, FindsTheHeaderAfterNoiseAndFalseStarts) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t result;
        std::string held;
    };
    const Case cases[] = {
        {"a clean reply", "86 68 68 83 00 02 12 30", drv::kFrameComplete, "86 68 68 83 00 02 12 30"},
        {"a repeated first byte", "86 86 68 68 83 00 02 12 30", drv::kFrameComplete, "86 68 68 83 00 02 12 30"},
        {"a false start cut at its third byte", "86 68 86 68 68 83 00 02 12 30", drv::kFrameComplete,
         "86 68 68 83 00 02 12 30"},
        {"noise that begins nothing", "00 68 83 86 68 68 83 00 02 12 30", drv::kFrameComplete,
         "86 68 68 83 00 02 12 30"},
        {"header bytes later in the frame are data", "86 68 68 83 00 04 86 68 68 83", drv::kFrameComplete,
         "86 68 68 83 00 04 86 68 68 83"},
        {"a header never completed", "86 68 68 86 68", PROTOCOL_PENDING, "86 68"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed{Hex(c.bytes)};
        uint8_t area[32] = {};
        int32_t count = 0, expected = 0;
        const drv::ReplyState state{area, &count, &expected};
        drv::ResetReply(state, 6);
        drv::FrameRule rule;
        rule.end = drv::EndRule::LengthField(6, 4, 2, true, 6);
        rule.capacity = sizeof area;
        rule.onByte = drv::HeaderResyncHook(&kHeader);
        const drv::ByteSource source{Feed::Read, nullptr, &feed};
        EXPECT_EQ(drv::CollectFrame(source, rule, state, drv::Deadline::Never()), c.result);
        EXPECT_EQ(ToHex(Bytes(area, area + count)), ToHex(Hex(c.held)));
    }
}

}  // namespace

#pragma once
// A drawing context that records what a driver draws.
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/abi/plugin_interface.h"

namespace vl::testkit {

class RecordingDraw {
public:
    struct Call {
        enum Kind { TextOut, DrawText } kind;
        std::string text;
        int32_t x = 0, y = 0;
        VL_RECT rect{};
        uint32_t format = 0;
    };
    explicit RecordingDraw(VL_TEXT_METRICS metrics = DefaultMetrics());
    VlDrawContext* Context() { return &context_.base; }
    const std::vector<Call>& Calls() const { return calls_; }
    static VL_TEXT_METRICS DefaultMetrics();  // height 16, external leading 2: unit 9

private:
    struct Context_ {
        VlDrawContext base;
        RecordingDraw* owner;
    } context_;
    VL_TEXT_METRICS metrics_;
    std::vector<Call> calls_;
    static const VlDrawOps kOps;
    friend struct DrawOpsAccess;
};

}  // namespace vl::testkit

// AD Power M2M4 (pdrv163): the read request and its reply's tokens, other meters' replies passed
// over, and the CI write.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv163";

std::string Text(const std::string& t) { return "'" + t + "'"; }

// A value token: WORD, DWORD, FLOAT and DOUBLE, then its text.
std::vector<StoreExpect> Token(int32_t cell, double value, const char* text) {
    std::vector<StoreExpect> s = WordDwordFloat(cell, value);
    s.push_back({DATA_TYPE_DOUBLE, cell, value, ""});
    s.push_back({DATA_TYPE_STRING, cell, 0, text});
    return s;
}

std::vector<StoreExpect> Join(std::initializer_list<std::vector<StoreExpect>> parts) {
    std::vector<StoreExpect> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(Pdrv163, Reads) {
    const std::string reply7 = Text("*AD-M2M4,Id:007,V1:220.5,A1:3.25#");
    std::string many = "*AD-M2M4,Id:1";
    std::vector<StoreExpect> ninetyEight;
    for (int i = 0; i < 100; ++i) {
        many += ",X:" + std::to_string(i);
        if (i < 98) {  // 100 tokens: the meter's name, its Id and 98 values
            auto t = Token(i, i, ("X:" + std::to_string(i)).c_str());
            ninetyEight.insert(ninetyEight.end(), t.begin(), t.end());
        }
    }
    const Case cases[] = {
        {.name = "two values in pieces",
         .call = Method().Station(7).Buffer(10),
         .exchanges = {{Text("*AD-M2M4,RD:007#"), {"'*AD-M2M4,Id:0'", "'07,V1:220.5,A1:3.25#'"}}},
         .result = PROTOCOL_OK,
         .stores = Join({Token(10, 220.5, "V1:220.5"), Token(11, 3.25, "A1:3.25")}),
         .results = {2, 1},
         .lineEnds = "SR"},
        {"station modulo 1000, compared whole", Method().Station(1500), {{Text("*AD-M2M4,RD:500#"), {Text("*Id:1500,V:1#")}}},
         PROTOCOL_OK, Token(0, 1, "V:1")},
        {"a lower-case id and stray bytes before the star", Method().Station(3),
         {{Text("*AD-M2M4,RD:003#"), {"0D 0A" + Text("*iD:3,V:2#")}}}, PROTOCOL_OK, Token(0, 2, "V:2")},
        {"another meter's reply is passed over", Method().Station(8), {{Text("*AD-M2M4,RD:008#"), {reply7}}},
         PROTOCOL_TIMEOUT, {}},
        {"then its own reply is taken", Method().Station(8),
         {{Text("*AD-M2M4,RD:008#"), {reply7, Text("*Id:8,V:5#")}}}, PROTOCOL_OK, Token(0, 5, "V:5")},
        {"another meter's reply at 2.5 s starts the wait again: its own at 4.5 s is taken", Method().Station(8),
         {{Text("*AD-M2M4,RD:008#"), {After(2500, reply7), After(4500, Text("*Id:8,V:5#"))}}}, PROTOCOL_OK,
         Token(0, 5, "V:5")},
        {.name = "another meter's replies every 1.5 s: time-out after four time-outs",
         .call = Method().Station(8),
         .exchanges = {{Text("*AD-M2M4,RD:008#"), FramesEvery(1500, 15000, reply7)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(reply7, 3)},
        {"an id without its number is passed over", Method().Station(8),
         {{Text("*AD-M2M4,RD:008#"), {Text("*AD,Id:,V:5#")}}}, PROTOCOL_TIMEOUT, {}},
        {"no id token: nothing stored", Method().Station(7), {{Text("*AD-M2M4,RD:007#"), {Text("*AD-M2M4,V1:1#")}}},
         PROTOCOL_OK, {}},
        {"a value token without a colon stores its text only", Method().Station(7),
         {{Text("*AD-M2M4,RD:007#"), {Text("*Id:7,ERR,V:1#")}}}, PROTOCOL_OK,
         Join({{{DATA_TYPE_STRING, 0, 0, "ERR"}}, Token(1, 1, "V:1")})},
        {"a name with nothing after its colon stores its text only, no value", Method().Station(7),
         {{Text("*AD-M2M4,RD:007#"), {Text("*Id:7,V:,A:1#")}}}, PROTOCOL_OK,
         Join({{{DATA_TYPE_STRING, 0, 0, "V:"}}, Token(1, 1, "A:1")})},
        {"only the first 100 tokens", Method().Station(1), {{Text("*AD-M2M4,RD:001#"), {Text(many + "#")}}},
         PROTOCOL_OK, ninetyEight},
        {"no token past cell 65535", Method().Station(1).Buffer(65535),
         {{Text("*AD-M2M4,RD:001#"), {Text("*Id:1,A:1,B:2#")}}}, PROTOCOL_OK, Token(65535, 1, "A:1")},
        {"silence", Method().Station(7), {{Text("*AD-M2M4,RD:007#")}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without the end", Method().Station(7), {{Text("*AD-M2M4,RD:007#"), {"2A" + Repeat(0x31, 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv163, Writes) {
    const char* kNotCi = "Please Input Write Command(Extra1). Command = CI.";
    const char* kRange = "Change ID Input Range Error. Input Range = 0 ~ 999.";
    const Case cases[] = {
        {"CI of 12.7 sends 012, no answer awaited", WriteWord(5, 0, 12.7, "ci"), {{Text("*AD-M2M4,CI:012#")}},
         PROTOCOL_OK, {}},
        {"CI by a bit write of 1", WriteBit(5, 0, 1, "CI"), {{Text("*AD-M2M4,CI:001#")}}, PROTOCOL_OK, {}},
        {"CI of 1000 is refused", WriteWord(5, 0, 1000, "CI"), {}, PROTOCOL_REPLY_REJECTED, {}, kRange},
        {"CI of -1 is refused", WriteWord(5, 0, -1, "CI"), {}, PROTOCOL_REPLY_REJECTED, {}, kRange},
        {"another command", WriteWord(5, 0, 1, "RD"), {}, PROTOCOL_REPLY_REJECTED, {}, kNotCi},
        {"no command", WriteWord(5, 0, 1, ""), {}, PROTOCOL_REPLY_REJECTED, {}, kNotCi},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

}  // namespace

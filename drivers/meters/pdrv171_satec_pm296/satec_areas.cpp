#include "drivers/meters/pdrv171_satec_pm296/satec_areas.h"

#include "drivers/framework/support/keywords.h"

namespace satec {

namespace {

// Keywords compared over their first characters without regard to letter case, in table order.
// ALARM compares its terminating zero too (only the text ALARM itself matches); a read RELAY
// compares only RE, so any read type text beginning with RE that is not RTC reads the relays.
constexpr drv::Keyword kReadKeywords[] = {
    {"SETUP", kSetup},      {"EXTEND", kExtend},     {"STATUS", kStatus},       {"DIRECT", kDirect},
    {"AO_SET", kAoSet},     {"AO_EXP", kAoExp},      {"DI", kDi},               {"PULSE", kPulse},
    {"RTC", kRtc},          {"RELAY", kRelay, 2},    {"DEFINE", kDefine},       {"MAP", kMap},
    {"ALARM", kAlarm, 0, true}, {"COMM1", kComm1},   {"COMM2", kComm2},         {"ESR", kEsr},
    {"ASR", kAsr},          {"USER_OP", kUserOp},    {"MEM_STS", kMemSts},      {"MEM_PAT", kMemPat},
    {"TIMER", kTimer},      {"P_COUNT", kPCount},    {"LOG_SET", kLogSet},      {"LOG_MEM", kLogMem},
    {"DATA_SET", kDataSet}, {"EVENT_LS", kEventLs},  {"EVENT_LC", kEventLc},    {"DATA_LS", kDataLs},
    {"DATA_LC", kDataLc},
};
constexpr drv::KeywordTable kReadTable{kReadKeywords, drv::KeywordCase::IgnoreCase};

constexpr drv::Keyword kWriteKeywords[] = {
    {"SETUP", kSetupWrite},     {"CLEAR", kClear},          {"RESET", kReset},         {"DIRECT", kDirectWrite},
    {"RELAY", kRelayWrite},     {"AO_EXP", kAoExpWrite},    {"AO_SET", kAoSetWrite, 2}, {"DI", kDiWrite},
    {"TIMER", kTimerWrite},     {"PULSE", kPulseWrite},     {"P_COUNT", kPCountWrite}, {"EVENT_FLG", kEventFlgWrite},
    {"LOG_SET", kLogSetWrite},  {"LOG_MEM", kLogMemWrite},  {"DATA_SET", kDataSetWrite}, {"RTC", kRtcWrite},
    {"DEFINE", kDefineWrite},   {"MAP", kMapWrite},         {"ALARM", kAlarmWrite, 0, true}, {"COMM1", kComm1Write},
    {"COMM2", kComm2Write},     {"ASR", kAsrWrite},         {"USER_OP", kUserOpWrite}, {"EXTEND", kExtendWrite},
};
constexpr drv::KeywordTable kWriteTable{kWriteKeywords, drv::KeywordCase::IgnoreCase};

struct AreaInfo {
    Area area;
    uint16_t base;
    int32_t count;  // -1: no read size
};

constexpr AreaInfo kAreas[] = {
    {kData, 0x0100, 53},       {kSetup, 0x0900, 18},      {kSetupWrite, 0x0900, -1}, {kStatus, 0x0A00, 8},
    {kClear, 0x0D4C, -1},      {kReset, 0x0A00, -1},      {kDirect, 0x0000, -1},     {kDirectWrite, 0x0000, -1},
    {kDefine, 0x0000, 120},    {kDefineWrite, 0x0000, -1}, {kAlarm, 0x0160, 704},    {kAlarmWrite, 0x0160, -1},
    {kAoSet, 0x0C4C, 6},       {kAoSetWrite, 0x0C4C, -1}, {kAoExp, 0x0C7C, 48},      {kAoExpWrite, 0x0C7C, -1},
    {kDi, 0x0CDC, 5},          {kDiWrite, 0x0CDC, -1},    {kPulse, 0x0B4C, 12},      {kPulseWrite, 0x0B4C, -1},
    {kRtc, 0x1100, 7},         {kRtcWrite, 0x1100, -1},   {kRelay, 0x0CAC, 6},       {kRelayWrite, 0x0CAC, -1},
    {kMap, 0x0078, 120},       {kMapWrite, 0x0078, -1},   {kComm1, 0x0928, 7},       {kComm1Write, 0x0928, -1},
    {kComm2, 0x0930, 7},       {kComm2Write, 0x0930, -1}, {kEsr, 0x0D7C, 34},        {kAsr, 0x0D92, 12},
    {kAsrWrite, 0x0D92, -1},   {kUserOp, 0x0948, 8},      {kMemSts, 0x0DAC, 48},     {kMemPat, 0x6E00, 768},
    {kTimer, 0x0CE4, 4},       {kTimerWrite, 0x0CE4, -1}, {kPCount, 0x0B7C, 32},     {kPCountWrite, 0x0B7C, -1},
    {kEventFlgWrite, 0x0B64, -1}, {kLogSet, 0x0B9C, 16},  {kLogSetWrite, 0x0B9C, -1}, {kLogMem, 0x0E4C, 152},
    {kLogMemWrite, 0x0E4C, -1}, {kDataSet, 0x0700, 256},  {kDataSetWrite, 0x0700, -1}, {kEventLs, 0x0F4C, 120},
    {kEventLc, 0x7300, 120},   {kDataLs, 0x0460, 672},    {kDataLc, 0x7400, 3200},   {kUserOpWrite, 0x0948, -1},
};

const AreaInfo* Find(Area area) {
    for (const AreaInfo& a : kAreas) {
        if (a.area == area) return &a;
    }
    return nullptr;
}

struct Extended {
    uint16_t base;
    int32_t count;
};

// Extended data area n; numbers 0 and above 60 give the area of number 0.
Extended ExtendedArea(uint32_t n) {
    static constexpr Extended kFixed[] = {
        {0x1BE0, 35}, {0x1A00, 1},   {0x1A78, 8},   {0x1AF0, 12},  {0x1B40, 6},  {0x1B90, 32}, {0x1BE0, 33},
        {0x1C08, 12}, {0x1C30, 12},  {0x1C58, 13},  {0x1C80, 6},   {0x1CA8, 33}, {0x1CD0, 12}, {0x1CF8, 12},
        {0x1D20, 13}, {0x1D48, 6},   {0x1D70, 32},  {0x1D98, 22},  {0x1DE8, 260},
    };
    if (n == 0 || n > 60) return kFixed[0];
    if (n <= 18) return kFixed[n];
    if (n <= 27) return {static_cast<uint16_t>(0x1ED8 + 0x28 * (n - 19)), 20};
    static constexpr Extended kMiddle[] = {{0x20E0, 33}, {0x2108, 6}, {0x2130, 6},  {0x2158, 19}, {0x2180, 16},
                                           {0x2220, 33}, {0x2248, 6}, {0x2270, 6},  {0x2298, 19}, {0x22C0, 16},
                                           {0x2360, 2}};
    if (n <= 38) return kMiddle[n - 28];
    const uint16_t base = static_cast<uint16_t>(0x2388 + 0x28 * (n - 39));
    return {base, (n >= 47 && n <= 52) ? 16 : 32};
}

}  // namespace

const char* const kWriteCommandError =
    "Write Command Error. Command = ALARM, AO_EXP, AO_SET, ASR, CLEAR, COMM1, COMM2, \nDATA_SET, DEFINE, DI, "
    "DIRECT, EVENT_FLG, EXTEND, LOG_MEM, LOG_SET, MAP, \nP_COUNT, PULSE, RELAY, RESET, RTC, SETUP, TIMER, USER_OP.";

Area LookupReadArea(const char* typeText) { return static_cast<Area>(kReadTable.Lookup(typeText, kData)); }

Area LookupWriteArea(const char* extra1) { return static_cast<Area>(kWriteTable.Lookup(extra1, kUnknownWrite)); }

uint16_t AreaBaseRegister(Area area, uint32_t extended) {
    if (area == kExtend || area == kExtendWrite) return ExtendedArea(extended).base;
    const AreaInfo* a = Find(area);
    return a ? a->base : 0;
}

int32_t AreaRegisterCount(Area area, uint32_t extended) {
    if (area == kExtend) return ExtendedArea(extended).count;
    const AreaInfo* a = Find(area);
    return a ? a->count : -1;
}

}  // namespace satec

// The BACnet name tables and the lookups between numbers and names.
#include <gtest/gtest.h>

#include <string>

#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_texts.h"

namespace {

using namespace bacnet;

using NameOf = const char* (*)(uint32_t);

struct TableRow {
    const char* name;
    const IndexedText* table;
    NameOf text;
    size_t rows;
    uint32_t first;
    const char* firstText;
    uint32_t last;
    const char* lastText;
    uint32_t unknown;     // a number the table lacks, below its vendor split
    uint32_t vendor;      // a number from the vendor split on; 0: the table has no split
};

const TableRow kTables[] = {
    {"confirmed services", kConfirmedServiceTexts, ConfirmedServiceText, 30, 0, "Acknowledge-Alarm", 29,
     "Get-Event-Information", 30, 0},
    {"unconfirmed services", kUnconfirmedServiceTexts, UnconfirmedServiceText, 10, 0, "I-Am", 9,
     "UTC-Time-Synchronization", 10, 0},
    {"application tags", kApplicationTagTexts, ApplicationTagText, 16, 0, "Null", 15, "Reserved 3", 16, 0},
    {"object types", kObjectTypeTexts, ObjectTypeText, 38, 0, "Analog Input", 37, "Authentication-Factor-Input",
     100, 300},
    {"properties", kPropertyTexts, PropertyText, 324, 0, "acked-transitions", 325, "binary-inactive-value", 200, 600},
    {"engineering units", kEngineeringUnitsTexts, EngineeringUnitsText, 190, 0, "square-meters", 189,
     "watts-per-meter-per-degree-Kelvin", 190, 256},
    {"reject reasons", kRejectReasonTexts, RejectReasonName, 10, 0, "Other", 9, "Unrecognized Service", 10, 64},
    {"abort reasons", kAbortReasonTexts, AbortReasonName, 5, 0, "Other", 4, "Segmentation Not Supported", 5, 64},
    {"error classes", kErrorClassTexts, ErrorClassText, 7, 0, "device", 6, "vt", 7, 64},
    {"error codes", kErrorCodeTexts, ErrorCodeText, 84, 0, "other", 83, "communication-disabled", 0xFFFFFFFF, 100},
    {"months", kMonthTexts, MonthText, 13, 1, "January", 255, "Any Month", 13, 0},
    {"weeks of month", kWeekOfMonthTexts, WeekOfMonthText, 7, 1, "days numbered 1-7", 255,
     "any week of this month", 7, 0},
    {"days of week", kDayOfWeekTexts, DayOfWeekText, 8, 1, "Monday", 255, "any day of week", 0, 0},
    {"event states", kEventStateTexts, EventStateText, 5, 0, "normal", 4, "low limit", 5, 0},
    {"binary present values", kBinaryPresentValueTexts, BinaryPresentValueText, 2, 0, "inactive", 1, "active", 2, 0},
    {"reliabilities", kReliabilityTexts, ReliabilityText, 11, 0, "no-fault-detected", 10, "configuration-error", 11, 0},
    {"device statuses", kDeviceStatusTexts, DeviceStatusText, 5, 0, "operational", 4, "non-operational", 5, 0},
    {"segmentation", kSegmentationTexts, SegmentationText, 4, 0, "segmented-both", 3, "no-segmentation", 4, 0},
};

TEST(BacnetTexts, EachTableHasItsRowsEndsAndDefaults) {
    for (const TableRow& t : kTables) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(IndexedTextCount(t.table), t.rows);
        EXPECT_STREQ(t.text(t.first), t.firstText);
        EXPECT_STREQ(t.text(t.last), t.lastText);
        // The last pair of the array is the table's last row, and every index appears once.
        EXPECT_STREQ(t.table[t.rows - 1].text, t.lastText);
        for (size_t i = 0; i < t.rows; ++i)
            for (size_t j = i + 1; j < t.rows; ++j) EXPECT_NE(t.table[i].index, t.table[j].index) << t.table[i].text;
        // The error codes' 64 split falls inside their rows: no unknown code below it.
        if (t.unknown != 0xFFFFFFFF) {
            EXPECT_STREQ(t.text(t.unknown), kReservedText);
        }
        if (t.vendor) {
            EXPECT_STREQ(t.text(t.vendor), kVendorText);
        }
        EXPECT_STREQ(t.text(0xFFFFFFFF), t.vendor ? kVendorText : kReservedText);
    }
}

TEST(BacnetTexts, KnownRowsInsideTheTables) {
    struct Known {
        NameOf text;
        uint32_t index;
        const char* expected;
    };
    const Known kKnown[] = {
        {ObjectTypeText, 5, "Binary Value"},
        {ObjectTypeText, 31, "Lighting-Output"},
        {ObjectTypeText, 127, kReservedText},
        {ObjectTypeText, 128, kVendorText},
        {PropertyText, 85, "present-value"},
        {PropertyText, 18, "(deleted in 135-2001)"},
        {PropertyText, 22, "COV-increment"},
        {PropertyText, 51, "issue-confirmednotifications"},
        {PropertyText, 73, "number-of-APDU-retries"},
        {PropertyText, 180, "COV-period"},
        {PropertyText, 199, "notification-period"},
        {PropertyText, 201, "requested-update-interval"},
        {PropertyText, 292, kReservedText},
        {PropertyText, 326, kReservedText},
        {PropertyText, 511, kReservedText},
        {PropertyText, 512, kVendorText},
        {EngineeringUnitsText, 62, "degrees-celsius"},
        {EngineeringUnitsText, 63, "degrees-kelvin"},
        {EngineeringUnitsText, 73, "secondS"},
        {EngineeringUnitsText, 95, "no-units"},
        {EngineeringUnitsText, 98, "percent"},
        {EngineeringUnitsText, 117, "btus_per-pound"},
        {EngineeringUnitsText, 151, "kilojoules-per-degree-Kelvin"},
        {EngineeringUnitsText, 153, "newton"},
        {EngineeringUnitsText, 160, "newton-meters"},
        {EngineeringUnitsText, 185, "square-meters-per-Newton"},
        {EngineeringUnitsText, 255, kReservedText},
        {ErrorCodeText, 11, "error-code-invalid-file-start-position"},
        {ErrorCodeText, 31, "unknown-object"},
        {ErrorCodeText, 33, "reserved1"},
        {ErrorCodeText, 70, "unknown-device"},
        {ErrorCodeText, 84, kVendorText},
        {ConfirmedServiceText, 12, "Read-Property"},
        {ConfirmedServiceText, 27, "Life-Safety_Operation"},
        {MonthText, 13, kReservedText},
        {MonthText, 0, kReservedText},
        {DayOfWeekText, 7, "Sunday"},
        {WeekOfMonthText, 6, "last 7 days of this month"},
        {ReliabilityText, 9, "mult-state-fault"},
        {EventStateText, 3, "high limit"},
        {AbortReasonName, 2, "Invalid APDU in this State"},
        {RejectReasonName, 63, kReservedText},
    };
    for (const Known& k : kKnown) EXPECT_STREQ(k.text(k.index), k.expected) << k.index;
}

TEST(BacnetTexts, NamesLookUpTheirNumbers) {
    EXPECT_EQ(PropertyFromText("PRESENT-VALUE"), 85u);
    EXPECT_EQ(PropertyFromText("present-value"), 85u);
    EXPECT_EQ(PropertyFromText("cov-increment"), 22u);
    EXPECT_EQ(PropertyFromText("binary-inactive-value"), 325u);
    EXPECT_EQ(PropertyFromText("present-valu"), 0u);
    EXPECT_EQ(PropertyFromText("present-value "), 0u);
    EXPECT_EQ(PropertyFromText("no-such-property"), 0u);
    EXPECT_EQ(PropertyFromText(""), 0u);
    EXPECT_EQ(PropertyFromText(nullptr), 0u);

    uint32_t index = 77;
    EXPECT_TRUE(IndexOfText(kMonthTexts, "Any Month", &index));
    EXPECT_EQ(index, 255u);
    index = 77;
    EXPECT_FALSE(IndexOfText(kMonthTexts, "any month", &index));
    EXPECT_EQ(index, 77u);  // left alone when nothing matches
    EXPECT_TRUE(IndexOfTextNoCase(kMonthTexts, "any month", &index));
    EXPECT_EQ(index, 255u);
    EXPECT_EQ(IndexOfTextOr(kEngineeringUnitsTexts, "secondS", 999), 73u);
    EXPECT_EQ(IndexOfTextOr(kEngineeringUnitsTexts, "seconds", 999), 999u);
    EXPECT_EQ(IndexOfTextNoCaseOr(kEngineeringUnitsTexts, "SECONDS", 999), 73u);
    EXPECT_EQ(IndexOfTextNoCaseOr(kObjectTypeTexts, "trendlog", 999), 20u);
    EXPECT_EQ(IndexOfTextOr(kErrorClassTexts, "VT", 999), 999u);

    // Every name of every table finds its own number again (the texts of one table differ).
    for (const TableRow& t : kTables)
        for (const IndexedText* row = t.table; row->text; ++row)
            EXPECT_EQ(IndexOfTextOr(t.table, row->text, ~0u), row->index) << row->text;
}

TEST(BacnetTexts, RoutinesTakeAnyTable) {
    // Indices out of order and repeated: the first pair with the index or text wins.
    const IndexedText kOwn[] = {{7, "seven"}, {2, "two"}, {7, "again"}, {9, "TWO"}, {0, nullptr}};
    EXPECT_EQ(IndexedTextCount(kOwn), 4u);
    EXPECT_STREQ(IndexedTextOf(kOwn, 7, "none"), "seven");
    EXPECT_STREQ(IndexedTextOf(kOwn, 3, "none"), "none");
    EXPECT_EQ(IndexedTextOrNone(kOwn, 3), nullptr);
    EXPECT_STREQ(IndexedTextOrNone(kOwn, 2), "two");
    EXPECT_STREQ(IndexedTextOfSplit(kOwn, 9, 10, "low", "high"), "TWO");
        EXPECT_STREQ(IndexedTextOfSplit(kOwn, 8, 9, "low", "high"), "low");
    EXPECT_STREQ(IndexedTextOfSplit(kOwn, 10, 9, "low", "high"), "high");
    EXPECT_EQ(IndexOfTextNoCaseOr(kOwn, "Two", 0), 2u);
    EXPECT_EQ(IndexOfTextOr(kOwn, "TWO", 0), 9u);

    // No table: the defaults, no count, no match.
    EXPECT_STREQ(IndexedTextOf(nullptr, 1, "none"), "none");
    EXPECT_STREQ(IndexedTextOfSplit(nullptr, 70, 64, "low", "high"), "high");
    EXPECT_EQ(IndexedTextCount(nullptr), 0u);
    uint32_t index = 5;
    EXPECT_FALSE(IndexOfText(nullptr, "two", &index));
    EXPECT_FALSE(IndexOfTextNoCase(kOwn, nullptr, &index));
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(IndexOfTextOr(nullptr, "two", 42), 42u);
}

}  // namespace

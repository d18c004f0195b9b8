#pragma once
// Name tables of the BACnet enumerations (services, tags, object types, properties, units,
// reasons, error classes and codes, dates, states) and the lookups between a number and its
// name, for messages and diagnostics. The driver's own Reject and Abort texts are those of
// bacnet_apdu.h; these tables are not used on the read or write paths.
//
//   bacnet::PropertyText(85);              // "present-value"
//   bacnet::PropertyText(600);             // "Vendor Proprietary Value"
//   bacnet::PropertyFromText("PRESENT-VALUE");  // 85, any letter case; 0 for an unknown name
//   uint32_t n = 0;
//   bacnet::IndexOfText(bacnet::kMonthTexts, "May", &n);  // true, n == 5 (exact case)
//
// A table is an array of {index, text} pairs ended by a pair whose text is null; the indices
// need not be in order, the first pair with an index wins. Every routine takes a null table or
// a null text and answers its default.
#include <cstddef>
#include <cstdint>

namespace bacnet {

struct IndexedText {
    uint32_t index;
    const char* text;  // null ends the table
};

inline constexpr const char* kReservedText = "Reserved for Use by ASHRAE";
inline constexpr const char* kVendorText = "Vendor Proprietary Value";

extern const IndexedText kConfirmedServiceTexts[];
extern const IndexedText kUnconfirmedServiceTexts[];
extern const IndexedText kApplicationTagTexts[];
extern const IndexedText kObjectTypeTexts[];
extern const IndexedText kPropertyTexts[];
extern const IndexedText kEngineeringUnitsTexts[];
extern const IndexedText kRejectReasonTexts[];
extern const IndexedText kAbortReasonTexts[];
extern const IndexedText kErrorClassTexts[];
extern const IndexedText kErrorCodeTexts[];
extern const IndexedText kMonthTexts[];
extern const IndexedText kWeekOfMonthTexts[];
extern const IndexedText kDayOfWeekTexts[];
extern const IndexedText kEventStateTexts[];
extern const IndexedText kBinaryPresentValueTexts[];
extern const IndexedText kReliabilityTexts[];
extern const IndexedText kDeviceStatusTexts[];
extern const IndexedText kSegmentationTexts[];

// The text of the first pair with that index, else defaultText.
const char* IndexedTextOf(const IndexedText* table, uint32_t index, const char* defaultText);
// As IndexedTextOf, the default being reservedText below split and vendorText from it on.
const char* IndexedTextOfSplit(const IndexedText* table, uint32_t index, uint32_t split, const char* reservedText,
                               const char* vendorText);
// As IndexedTextOf with null as the default.
const char* IndexedTextOrNone(const IndexedText* table, uint32_t index);
// The pairs before the end pair.
size_t IndexedTextCount(const IndexedText* table);

// True and the index of the first pair whose text matches (exact case, or ignoring ASCII case).
bool IndexOfText(const IndexedText* table, const char* text, uint32_t* index);
bool IndexOfTextNoCase(const IndexedText* table, const char* text, uint32_t* index);
uint32_t IndexOfTextOr(const IndexedText* table, const char* text, uint32_t defaultIndex);
uint32_t IndexOfTextNoCaseOr(const IndexedText* table, const char* text, uint32_t defaultIndex);

const char* ConfirmedServiceText(uint32_t service);
const char* UnconfirmedServiceText(uint32_t service);
const char* ApplicationTagText(uint32_t tag);
const char* ObjectTypeText(uint32_t type);           // vendor text from 128
const char* PropertyText(uint32_t property);         // vendor text from 512
const char* EngineeringUnitsText(uint32_t units);    // vendor text from 256
const char* RejectReasonName(uint32_t reason);       // vendor text from 64
const char* AbortReasonName(uint32_t reason);        // vendor text from 64
const char* ErrorClassText(uint32_t errorClass);     // vendor text from 64
const char* ErrorCodeText(uint32_t errorCode);       // vendor text from 64
const char* MonthText(uint32_t month);
const char* WeekOfMonthText(uint32_t week);
const char* DayOfWeekText(uint32_t day);
const char* EventStateText(uint32_t state);
const char* BinaryPresentValueText(uint32_t value);
const char* ReliabilityText(uint32_t reliability);
const char* DeviceStatusText(uint32_t status);
const char* SegmentationText(uint32_t segmentation);

// The property identifier of a name in any letter case, 0 when the name is unknown.
uint32_t PropertyFromText(const char* text);

}  // namespace bacnet

#pragma once
// What the BIT Write, WORD Write and VIRTUAL Write dialogs do with their fields, kept apart from
// the windows so it runs and is tested without a display.
//
// Each dialog remembers its last entries for the life of the program and shows them again when it
// next opens. OK checks the port, reads the fields, remembers them and writes; the dialog stays
// open so that several writes can be sent.
#include <cstdint>
#include <string>

namespace ui {

// Where the BIT and WORD writes go: the port's write queue. Tests put in a recorder.
struct ManualWriteTarget {
    int32_t (*digitalOut)(int32_t port, int32_t station, int32_t address, const char* extra1,
                          uint16_t extra2, uint16_t value);
    int32_t (*analogOut)(int32_t port, int32_t station, int32_t address, const char* extra1,
                         uint16_t extra2, double value);
};
// The write queue of the scan engine.
ManualWriteTarget EngineWriteTarget();

// The texts of the dialogs' edits, as the operator sees them (UTF-8).
struct AddressFields {
    std::string port;
    std::string station;
    std::string address;  // hexadecimal
    std::string extra1;
    std::string extra2;
};

struct BitWriteFields {
    AddressFields address;
    bool on = false;  // "ON" selected, else "OFF"
};

struct WordWriteFields {
    AddressFields address;
    bool hexValue = false;
    std::string value;
};

inline constexpr int kVirtualTypeNone = -1;  // no memory type selected

struct VirtualWriteFields {
    std::string port;
    std::string address;  // decimal
    std::string value;
    bool hexValue = false;
    int typeIndex = kVirtualTypeNone;  // 0 WORD, 1 FLOAT, 2 DWORD, 3 STRING, 4 DOUBLE, 5 INT64
};

// The remembered entries, one set per dialog (all 0 or empty at program start).
struct RememberedAddress {
    int32_t port = 0;
    int32_t station = 0;
    uint32_t address = 0;
    std::string extra1;  // at most 39 characters
    uint16_t extra2 = 0;
};

struct RememberedVirtualWrite {
    int32_t port = 0;
    int32_t address = 0;
    std::string value;
    int typeIndex = kVirtualTypeNone;
};

RememberedAddress& BitWriteMemory();
RememberedAddress& WordWriteMemory();
double& WordWriteValueMemory();
RememberedVirtualWrite& VirtualWriteMemory();
// Puts all three sets back to their start state (tests).
void ResetWriteDialogMemory();

// What each dialog shows when it opens: port and station "%d", address "%04X", Extra1, Extra2
// "%d"; WORD Write also its value "%f"; BIT Write always opens with "OFF". VIRTUAL Write shows
// its address in decimal, the base it reads it in.
BitWriteFields OpenBitWriteFields();
WordWriteFields OpenWordWriteFields();
VirtualWriteFields OpenVirtualWriteFields();

// Result of OK.
enum class WriteDialogResult {
    kWritten,    // the fields were taken (a write may still be dropped by the queue or the memory)
    kPortError,  // the port does not exist: the box was shown; the focus goes back to the port
};

// owner: the dialog, owner of the port error box.
WriteDialogResult ConfirmBitWrite(void* owner, const BitWriteFields& fields,
                                  const ManualWriteTarget& target);
WriteDialogResult ConfirmWordWrite(void* owner, const WordWriteFields& fields,
                                   const ManualWriteTarget& target);
WriteDialogResult ConfirmVirtualWrite(void* owner, const VirtualWriteFields& fields);

// Field readers, as the dialogs read their edits.
int32_t ReadDecimalField(const std::string& text);       // atoi-like, whole text (79 chars)
uint32_t ReadHexAddressField(const std::string& text);   // first field, 9 chars, from the right
// Extra1: at most 39 characters.
std::string CutExtra1(const std::string& text);

}  // namespace ui

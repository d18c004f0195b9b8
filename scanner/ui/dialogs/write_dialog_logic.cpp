#include "scanner/ui/dialogs/write_dialog_logic.h"

#include <cstdio>

#include "common/comma_block_string.h"
#include "common/system/language.h"
#include "common/text_number.h"
#include "platform/message_box.h"
#include "platform/utf.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"

namespace ui {

namespace {

constexpr std::size_t kEditChars = 79;   // an edit is read into an 80-character buffer
constexpr std::size_t kExtra1Chars = 39;

RememberedAddress g_bitWrite;
RememberedAddress g_wordWrite;
double g_wordValue = 0.0;
RememberedVirtualWrite g_virtualWrite;

std::string Format(const char* format, auto... args) {
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

AddressFields ShowAddress(const RememberedAddress& m) {
    AddressFields f;
    f.port = Format("%d", m.port);
    f.station = Format("%d", m.station);
    f.address = Format("%04X", m.address);
    f.extra1 = m.extra1;
    f.extra2 = Format("%d", m.extra2);
    return f;
}

// Reads the port, remembers it and checks it against the ports in use; shows the port error.
bool TakePort(void* owner, const std::string& text, int32_t& remembered) {
    remembered = ReadDecimalField(text);
    if (remembered >= 0 && remembered < PortsInUse()) return true;
    if (LangIsKorean()) {
        plat::ShowMessageBox(owner, "설치되지 않은 포트에 쓰기를 시도했습니다.", "포트 오류", plat::kMbOk);
    } else {
        plat::ShowMessageBox(owner, "Port not exist.", "Port number error", plat::kMbOk);
    }
    return false;
}

void TakeAddress(const AddressFields& f, RememberedAddress& m) {
    m.station = ReadDecimalField(f.station);
    m.address = ReadHexAddressField(f.address);
    m.extra1 = CutExtra1(f.extra1);
    m.extra2 = static_cast<uint16_t>(ReadDecimalField(f.extra2));
}

}  // namespace

RememberedAddress& BitWriteMemory() { return g_bitWrite; }
RememberedAddress& WordWriteMemory() { return g_wordWrite; }
double& WordWriteValueMemory() { return g_wordValue; }
RememberedVirtualWrite& VirtualWriteMemory() { return g_virtualWrite; }

void ResetWriteDialogMemory() {
    g_bitWrite = RememberedAddress{};
    g_wordWrite = RememberedAddress{};
    g_wordValue = 0.0;
    g_virtualWrite = RememberedVirtualWrite{};
}

int32_t ReadDecimalField(const std::string& text) {
    const int64_t value = textnum::ReadDecimal(text.substr(0, kEditChars).c_str());
    // A number beyond the 32-bit range has no defined reading; it is held to the range.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t ReadHexAddressField(const std::string& text) {
    CommaBlockString tokens(text.substr(0, kEditChars).c_str());
    int32_t value = 0;
    tokens.GetHex(value);
    return static_cast<uint32_t>(value);
}

std::string CutExtra1(const std::string& text) {
    std::u16string wide = plat::Utf8ToUtf16(text);
    if (wide.size() > kExtra1Chars) {
        std::size_t keep = kExtra1Chars;
        // Never keep half of a surrogate pair.
        if (wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
        wide.resize(keep);
    }
    return plat::Utf16ToUtf8(wide);
}

BitWriteFields OpenBitWriteFields() {
    BitWriteFields f;
    f.address = ShowAddress(g_bitWrite);
    f.on = false;
    return f;
}

WordWriteFields OpenWordWriteFields() {
    WordWriteFields f;
    f.address = ShowAddress(g_wordWrite);
    char value[400];
    std::snprintf(value, sizeof value, "%f", g_wordValue);
    f.value = value;
    return f;
}

VirtualWriteFields OpenVirtualWriteFields() {
    VirtualWriteFields f;
    f.port = Format("%d", g_virtualWrite.port);
    f.address = Format("%d", g_virtualWrite.address);
    f.value = g_virtualWrite.value;
    f.typeIndex = g_virtualWrite.typeIndex;
    return f;
}

WriteDialogResult ConfirmBitWrite(void* owner, const BitWriteFields& fields,
                                  const ManualWriteTarget& target) {
    if (!TakePort(owner, fields.address.port, g_bitWrite.port)) return WriteDialogResult::kPortError;
    TakeAddress(fields.address, g_bitWrite);
    target.digitalOut(g_bitWrite.port, g_bitWrite.station, static_cast<int32_t>(g_bitWrite.address),
                      g_bitWrite.extra1.c_str(), g_bitWrite.extra2, fields.on ? 1 : 0);
    return WriteDialogResult::kWritten;
}

WriteDialogResult ConfirmWordWrite(void* owner, const WordWriteFields& fields,
                                   const ManualWriteTarget& target) {
    if (!TakePort(owner, fields.address.port, g_wordWrite.port)) return WriteDialogResult::kPortError;
    TakeAddress(fields.address, g_wordWrite);
    if (fields.hexValue) {
        g_wordValue = static_cast<double>(ReadHexAddressField(fields.value));
    } else {
        g_wordValue = textnum::ReadDouble(fields.value.substr(0, kEditChars).c_str());
    }
    target.analogOut(g_wordWrite.port, g_wordWrite.station, static_cast<int32_t>(g_wordWrite.address),
                     g_wordWrite.extra1.c_str(), g_wordWrite.extra2, g_wordValue);
    return WriteDialogResult::kWritten;
}

WriteDialogResult ConfirmVirtualWrite(void* owner, const VirtualWriteFields& fields) {
    if (!TakePort(owner, fields.port, g_virtualWrite.port)) return WriteDialogResult::kPortError;

    {
        CommaBlockString tokens(fields.address.substr(0, kEditChars).c_str());
        tokens.GetLong(g_virtualWrite.address);
    }
    g_virtualWrite.value = fields.value;

    double floating = 0.0;
    int64_t integer = 0;
    if (fields.hexValue) {
        CommaBlockString tokens(fields.value.c_str());
        uint64_t hex = 0;
        tokens.GetHex64(hex);
        integer = static_cast<int64_t>(hex);
        floating = static_cast<double>(hex);
    } else {
        floating = textnum::ReadDouble(fields.value.c_str());
        integer = textnum::ReadDecimal(fields.value.c_str());
    }

    g_virtualWrite.typeIndex = (fields.typeIndex >= 0 && fields.typeIndex <= 5) ? fields.typeIndex
                                                                                : kVirtualTypeNone;
    ScanPort* port = GetScanPort(g_virtualWrite.port);
    if (port == nullptr) return WriteDialogResult::kWritten;
    LOCAL_PORT_STRUCT* local = &port->localPort;
    const int32_t cell = g_virtualWrite.address;
    // Each store checks the cell against the port's count of that type and stores nothing
    // outside it or without memory of the type.
    switch (g_virtualWrite.typeIndex) {
    case 0:
        PokeMemoryWORD(local, cell, static_cast<uint16_t>(DoubleToU32(floating) & 0xFFFF));
        break;
    case 1:
        PokeMemoryFLOAT(local, cell, textnum::NarrowToFloat(floating));
        break;
    case 2:
        PokeMemoryDWORD(local, cell, DoubleToU32(floating));
        break;
    case 3:
        PokeMemorySTRING(local, cell, fields.value.c_str());
        break;
    case 4:
        PokeMemoryDOUBLE(local, cell, floating);
        break;
    case 5:
        PokeMemoryINT64(local, cell, integer);
        break;
    default:
        break;
    }
    return WriteDialogResult::kWritten;
}

}  // namespace ui

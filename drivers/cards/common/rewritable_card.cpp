#include "drivers/cards/common/rewritable_card.h"

#include <cstdio>
#include <cstring>

#include "common/text_number.h"
#include "drivers/cards/common/card_columns.h"

namespace cards {

void CopyEscapedText(drv::FrameWriter& frame, const char* text) {
    if (!text) return;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '\\') {
            frame.RawByte(static_cast<uint8_t>(*p));
            continue;
        }
        const char next = p[1];
        switch (next) {
            case '\0': return;
            case '\\': frame.RawByte(0x5C); break;
            case 'n': frame.RawByte(0x0A); break;
            case 'r': frame.RawByte(0x0D); break;
            case 't': frame.RawByte(0x09); break;
            case 'x':
                if (p[2] == '\0' || p[3] == '\0') return;
                frame.RawByte(HexToByte(p + 2));
                p += 2;
                break;
            default: frame.RawByte(static_cast<uint8_t>(next)); break;
        }
        ++p;
    }
}

double ParseDecimalField(const uint8_t* bytes, int n) {
    if (!bytes || n <= 0) return 0;
    char text[80] = {};
    std::memcpy(text, bytes, static_cast<size_t>(n < 79 ? n : 79));
    return textnum::ReadDouble(text);
}

int32_t LoadCommandLine(LOCAL_PORT_STRUCT* port, char* line, int size, const char* lead) {
    const SideFile file = ProjectSideFile(drv::ProjectFolderRule::Registry, "SCAN\\comm%03d.ini", port->portNumber);
    std::FILE* f = std::fopen(file.host.c_str(), "rb");
    if (!f) {
        SetProtocolErrorText(port, "%s File Does Not Exist. \nFilename = %s", lead, file.panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    char buffer[260];
    bool loaded = false;
    while (!loaded && ReadTextLine(f, buffer, sizeof buffer)) {
        if (buffer[0] == '\0') continue;
        std::snprintf(line, static_cast<size_t>(size), "%s", buffer);
        loaded = true;
    }
    std::fclose(f);
    std::remove(file.host.c_str());
    if (loaded) return PROTOCOL_OK;
    SetProtocolErrorText(port, "%s Data is Empty. \nFilename = %s", lead, file.panel.c_str());
    return PROTOCOL_REPLY_REJECTED;
}

void DrawPrinterTitle(VlDrawContext* dc, int32_t x, int32_t y, const char* deviceCaption) {
    DrawCardCaptions(dc, x, y, {"Station,", "Type,", "Start Address,", "buf address,", deviceCaption});
}

void DrawPrinterRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    DrawCardRow(dc, x, y, method, 50);
}

}  // namespace cards

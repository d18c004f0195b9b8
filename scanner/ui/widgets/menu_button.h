#pragma once
// MenuButtonClass: a bar of up to 20 push buttons that lays itself out in rows along the bottom of
// a view. A button is (caption bytes + 2) column units + 6 pixels wide, the caption counted in
// the panel's multibyte code page (CP949), so a Korean syllable takes two units; the rows wrap
// at the width the owner gives.
//
// Calling order of every view: Init, Insert per button; on each size change SetMetrics,
// B = MeasureRows(W), the other children placed in H - B, Layout(0, H - B).
#include <string>

#include "scanner/ui/widgets/button_host.h"
#include "scanner/ui/widgets/view_drawing.h"

namespace ui {

// Bytes of a UTF-8 caption once converted to CP949 (a character it cannot hold counts one byte).
int Cp949ByteLength(const std::string& utf8);

class MenuButtonClass {
public:
    static constexpr int kMaxButtons = 20;

    struct Entry {
        int handle = -1;
        int id = 0;
        int textLength = 0;  // UTF-16 units
        int byteLength = 0;  // CP949 bytes
    };

    void Init(ButtonHost* host);
    // A 21st button shows "Too many button." and is not made.
    void Insert(const std::string& caption, int id);
    // The host's answer for the first button with the id, or 0 when no button has it.
    int Enable(int id, bool enable);
    void DisableAll();
    // Every button with the id; the stored lengths stay as they were.
    void SetText(int id, const std::string& caption);
    void SetFont(const std::string& font);
    void SetMetrics(int unit, int lineHeight);
    int MeasureRows(int width);
    int GetRowsHeight() const { return rowsHeight_; }
    void Layout(int x, int y);
    // Light grey behind the rows: (x, y) to (x + width, y + rowsHeight), corners included.
    void FillBackground(DrawContext& dc) const;

    int ButtonWidth(int index) const;
    int count() const { return count_; }
    const Entry& entry(int index) const { return buttons_[index]; }

private:
    ButtonHost* host_ = nullptr;
    Entry buttons_[kMaxButtons];
    int count_ = 0;
    int unit_ = 0;
    int lineHeight_ = 0;
    int width_ = 0;
    int rowsHeight_ = 0;
    int x_ = 0;
    int y_ = 0;
};

}  // namespace ui

#include "scanner/ui/widgets/menu_button.h"

#include <iconv.h>

#include <cerrno>

#include <mutex>

#include "platform/message_box.h"
#include "platform/utf.h"
#include "scanner/ui/widgets/draw_helpers.h"

namespace ui {

namespace {

// Caption buffer of a button in the multibyte code page.
constexpr std::size_t kCaptionBytes = 100;

// Counts without iconv: one byte for ASCII, two for anything else (what CP949 gives every
// Hangul syllable and Hanja it holds).
int EstimateCp949(const std::string& utf8) {
    int bytes = 0;
    for (char16_t c : plat::Utf8ToUtf16(utf8)) {
        if (c >= 0xDC00 && c <= 0xDFFF) continue;  // second half of a pair: counted with the first
        bytes += c < 0x80 ? 1 : 2;
    }
    return bytes;
}

}  // namespace

int Cp949ByteLength(const std::string& utf8) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    iconv_t cd = iconv_open("CP949//TRANSLIT", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return EstimateCp949(utf8);
    std::string in = utf8;
    char out[kCaptionBytes * 4];
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    int bytes = 0;
    while (inLeft > 0) {
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == EILSEQ || errno == EINVAL) {
            // A character the code page does not hold becomes one replacement byte.
            ++bytes;
            ++inPtr;
            --inLeft;
            while (inLeft > 0 && (static_cast<unsigned char>(*inPtr) & 0xC0) == 0x80) {
                ++inPtr;
                --inLeft;
            }
        } else {
            iconv_close(cd);
            return EstimateCp949(utf8);
        }
    }
    iconv_close(cd);
    bytes += static_cast<int>(outPtr - out);
    // The caption goes through a 100-byte buffer.
    return bytes < static_cast<int>(kCaptionBytes) ? bytes : static_cast<int>(kCaptionBytes) - 1;
}

void MenuButtonClass::Init(ButtonHost* host) {
    host_ = host;
    count_ = 0;
}

void MenuButtonClass::Insert(const std::string& caption, int id) {
    if (count_ == kMaxButtons) {
        plat::ShowMessageBox(host_ ? host_->MessageOwner() : nullptr, "Too many button.",
                             "MenuButtonClass :: Insert", plat::kMbOk);
        return;
    }
    Entry& e = buttons_[count_];
    e.handle = host_ ? host_->CreateButton(caption, id) : -1;
    e.id = id;
    e.textLength = static_cast<int>(plat::Utf8ToUtf16(caption).size());
    e.byteLength = Cp949ByteLength(caption);
    ++count_;
}

int MenuButtonClass::Enable(int id, bool enable) {
    for (int i = 0; i < count_; ++i) {
        if (buttons_[i].id == id) {
            return host_ && host_->EnableButton(buttons_[i].handle, enable) ? 1 : 0;
        }
    }
    return 0;
}

void MenuButtonClass::DisableAll() {
    for (int i = 0; i < count_; ++i) {
        if (host_) host_->EnableButton(buttons_[i].handle, false);
    }
}

void MenuButtonClass::SetText(int id, const std::string& caption) {
    for (int i = 0; i < count_; ++i) {
        if (buttons_[i].id == id && host_) host_->SetButtonText(buttons_[i].handle, caption);
    }
}

void MenuButtonClass::SetFont(const std::string& font) {
    for (int i = 0; i < count_; ++i) {
        if (host_) host_->SetButtonFont(buttons_[i].handle, font);
    }
}

void MenuButtonClass::SetMetrics(int unit, int lineHeight) {
    unit_ = unit;
    lineHeight_ = lineHeight;
}

int MenuButtonClass::ButtonWidth(int index) const {
    return (buttons_[index].byteLength + 2) * unit_ + 6;
}

int MenuButtonClass::MeasureRows(int width) {
    width_ = width;
    int rows = 1;
    if (count_ > 0) {
        int x = ButtonWidth(0);
        for (int i = 1; i < count_; ++i) {
            const int w = ButtonWidth(i);
            if (x + w > width) {
                ++rows;
                x = w;
            } else {
                x += w;
            }
        }
    }
    rowsHeight_ = (lineHeight_ + 10) * rows;
    return rowsHeight_;
}

void MenuButtonClass::Layout(int x0, int y0) {
    x_ = x0;
    y_ = y0;
    int x = x0;
    int y = y0;
    for (int i = 0; i < count_; ++i) {
        const int w = ButtonWidth(i);
        if (i > 0 && x + w > x0 + width_) {
            y += lineHeight_ + 10;
            x = x0;
        }
        if (host_) host_->MoveButton(buttons_[i].handle, ButtonRect{x, y, w, lineHeight_ + 10});
        x += w;
    }
}

void MenuButtonClass::FillBackground(DrawContext& dc) const {
    DrawRectangle(dc, x_, y_, x_ + width_, y_ + rowsHeight_, kLightGray);
}

}  // namespace ui

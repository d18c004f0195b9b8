#include "scanner/ui/widgets/button_host.h"

namespace ui {

int RecordingButtonHost::CreateButton(const std::string& caption, int id) {
    Button b;
    b.caption = caption;
    b.id = id;
    buttons_.push_back(b);
    return static_cast<int>(buttons_.size()) - 1;
}

void RecordingButtonHost::MoveButton(int handle, const ButtonRect& rect) {
    if (handle >= 0 && handle < static_cast<int>(buttons_.size())) buttons_[handle].rect = rect;
}

bool RecordingButtonHost::EnableButton(int handle, bool enable) {
    if (handle < 0 || handle >= static_cast<int>(buttons_.size())) return false;
    const bool wasDisabled = !buttons_[handle].enabled;
    buttons_[handle].enabled = enable;
    return wasDisabled;
}

void RecordingButtonHost::SetButtonText(int handle, const std::string& caption) {
    if (handle >= 0 && handle < static_cast<int>(buttons_.size())) buttons_[handle].caption = caption;
}

void RecordingButtonHost::SetButtonFont(int handle, const std::string& font) {
    if (handle >= 0 && handle < static_cast<int>(buttons_.size())) buttons_[handle].font = font;
}

const RecordingButtonHost::Button* RecordingButtonHost::Find(int id) const {
    for (const Button& b : buttons_) {
        if (b.id == id) return &b;
    }
    return nullptr;
}

}  // namespace ui

#pragma once
// The push buttons of a view as the window system makes them. The GTK view windows create real
// buttons; tests and off-screen drawing use RecordingButtonHost, which only remembers them.
#include <string>
#include <vector>

namespace ui {

struct ButtonRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class ButtonHost {
public:
    virtual ~ButtonHost() = default;
    // A visible push button with the caption (UTF-8) and command id, at (0, 0) sized 0 x 0;
    // answers its handle (>= 0), or -1 when none could be made.
    virtual int CreateButton(const std::string& caption, int id) = 0;
    virtual void MoveButton(int handle, const ButtonRect& rect) = 0;
    // Answers true when the button was disabled before (the platform's EnableWindow answer).
    virtual bool EnableButton(int handle, bool enable) = 0;
    virtual void SetButtonText(int handle, const std::string& caption) = 0;
    // The font of the button's caption (a Pango font description); no redraw.
    virtual void SetButtonFont(int handle, const std::string& font) = 0;
    // Owner of the bar's message boxes.
    virtual void* MessageOwner() = 0;
};

// Remembers every button and what was done to it.
class RecordingButtonHost : public ButtonHost {
public:
    struct Button {
        std::string caption;
        int id = 0;
        ButtonRect rect;
        bool enabled = true;
        std::string font;
    };

    int CreateButton(const std::string& caption, int id) override;
    void MoveButton(int handle, const ButtonRect& rect) override;
    bool EnableButton(int handle, bool enable) override;
    void SetButtonText(int handle, const std::string& caption) override;
    void SetButtonFont(int handle, const std::string& font) override;
    void* MessageOwner() override { return nullptr; }

    const std::vector<Button>& buttons() const { return buttons_; }
    // The button with that id, or null.
    const Button* Find(int id) const;

private:
    std::vector<Button> buttons_;
};

}  // namespace ui

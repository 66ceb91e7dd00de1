#pragma once
// A user at the keyboard and mouse of a test's own X screen: presses keys,
// types text and clicks through the X server's XTEST extension, so that
// the program gets its input exactly as from real devices (focus, grabs and
// popup menus included). Places are in the screen's pixels.
#include <QPoint>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace test_support {

class XUser {
public:
    explicit XUser(const QString& display) {
        connection_ = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) return;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        minKeycode_ = setup->min_keycode;
        const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        if (map != nullptr) {
            perKey_ = map->keysyms_per_keycode;
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
            std::free(map);
        }
    }
    ~XUser() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }
    XUser(const XUser&) = delete;
    XUser& operator=(const XUser&) = delete;

    // The X keysyms the tests use.
    static constexpr xcb_keysym_t kReturn = 0xff0d, kEscape = 0xff1b, kTab = 0xff09, kLeft = 0xff51, kUp = 0xff52,
                                  kRight = 0xff53, kDown = 0xff54, kAlt = 0xffe9, kControl = 0xffe3, kShift = 0xffe1;

    // The pointer moved to a place; a button painted by its program learns
    // of the pointer over it from this move, as a hand brings it there.
    void MoveTo(QPoint at) {
        Fake(XCB_MOTION_NOTIFY, 0, at);
        Sync();
    }
    // The left button pressed and released where the pointer stands.
    void Press() {
        Fake(XCB_BUTTON_PRESS, 1);
        Fake(XCB_BUTTON_RELEASE, 1);
        Sync();
    }

    // One key pressed and released, with modifiers held around it.
    void Key(xcb_keysym_t key, std::vector<xcb_keysym_t> held = {}) {
        const auto [code, shifted] = CodeOf(key);
        if (code == 0) return;
        if (shifted) held.push_back(kShift);
        for (xcb_keysym_t m : held) Fake(XCB_KEY_PRESS, CodeOf(m).first);
        Fake(XCB_KEY_PRESS, code);
        Fake(XCB_KEY_RELEASE, code);
        for (auto m = held.rbegin(); m != held.rend(); ++m) Fake(XCB_KEY_RELEASE, CodeOf(*m).first);
        Sync();
    }
    void Keys(std::initializer_list<xcb_keysym_t> keys) {
        for (xcb_keysym_t k : keys) Key(k);
    }

    // Printable ASCII as typed; a line break is the Return key.
    void Type(const QString& text) {
        for (const QChar c : text) Key(c == QLatin1Char('\n') ? kReturn : xcb_keysym_t(c.unicode()));
    }

    // An item of the menu bar, by keyboard: Alt alone steps into the bar,
    // Right walks to the menu at index (0 the first), Down opens it on its
    // first enabled item, and each further Down is one enabled item on.
    // taken() returns once the program has taken in the key before: a menu
    // opens a popup of its own, which must stand before the next key comes.
    template <typename Taken>
    void MenuItem(int menuIndex, int itemsDown, Taken taken) {
        const auto press = [&](xcb_keysym_t key) {
            Key(key);
            taken();
        };
        press(kAlt);
        for (int i = 0; i < menuIndex; ++i) press(kRight);
        press(kDown);
        for (int i = 0; i < itemsDown; ++i) press(kDown);
        press(kReturn);
    }

    bool Works() const { return connection_ != nullptr && xcb_connection_has_error(connection_) == 0 && !keysyms_.empty(); }

private:
    void Fake(uint8_t type, uint8_t detail, QPoint at = QPoint()) {
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                            static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 0);
    }
    // Returns once the server has handled every request sent before.
    void Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    // The key that gives keysym, and whether Shift must be held for it.
    std::pair<uint8_t, bool> CodeOf(xcb_keysym_t keysym) const {
        for (int shifted = 0; shifted < 2 && shifted < perKey_; ++shifted)
            for (size_t k = 0; k * perKey_ < keysyms_.size(); ++k)
                if (keysyms_[k * perKey_ + shifted] == keysym)
                    return {static_cast<uint8_t>(minKeycode_ + k), shifted == 1};
        return {0, false};
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t minKeycode_ = 0;
    int perKey_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
};

}  // namespace test_support

#pragma once
// A user at the keyboard and mouse of a test's own X screen: presses keys,
// types text and clicks through the X server's XTEST extension, so that
// the program gets its input exactly as from real devices (focus, grabs and
// popup menus included). Places are in the screen's pixels.
#include <QPoint>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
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

    // The window the window manager made active (_NET_ACTIVE_WINDOW): the
    // one that gets the keys, and whose first click is not the manager's
    // own to focus it. 0 when none is.
    xcb_window_t ActiveWindow() const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, AtomNamed("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        xcb_window_t active = 0;
        if (reply != nullptr && xcb_get_property_value_length(reply) == sizeof(xcb_window_t))
            active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return active;
    }

    // The kinds a window says it is (_NET_WM_WINDOW_TYPE), as the names of
    // their atoms ("_NET_WM_WINDOW_TYPE_SPLASH"), most specific first.
    QStringList WindowTypes(xcb_window_t window) const {
        QStringList names;
        const xcb_atom_t property = AtomNamed("_NET_WM_WINDOW_TYPE");
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_ATOM, 0, 32), nullptr);
        if (reply != nullptr) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
            for (int i = 0; i < count; ++i) {
                xcb_get_atom_name_reply_t* name =
                    xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atoms[i]), nullptr);
                if (name != nullptr)
                    names << QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
                std::free(name);
            }
            std::free(reply);
        }
        return names;
    }

    // Whether a window came up asking the manager not to make it active
    // (a splash, or a window mapped with _NET_WM_USER_TIME 0, as Qt maps
    // those shown without activating): it stays inactive until clicked.
    bool ShownWithoutActivating(xcb_window_t window) const {
        if (WindowTypes(window).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_SPLASH"))) return true;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, AtomNamed("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        const bool zero = reply != nullptr && xcb_get_property_value_length(reply) == sizeof(uint32_t) &&
                          *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == 0;
        std::free(reply);
        return zero;
    }

    // Whether a window is mapped and seen on the screen now, as the X
    // server has it: a program's unmapping is known here at once, before
    // the window manager drops the window from its lists.
    bool Viewable(xcb_window_t window) const {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    bool Works() const { return connection_ != nullptr && xcb_connection_has_error(connection_) == 0 && !keysyms_.empty(); }

private:
    xcb_atom_t AtomNamed(const char* name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }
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

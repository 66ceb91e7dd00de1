#pragma once
// An X screen of the test's own (Xvfb) with a real window manager (openbox)
// on it, and the few looks at its windows that a test needs: which client
// windows it manages (in stacking order), their state, title and where
// their client area stands; and a request to change a window's state as a
// taskbar or the title bar's button sends it. Where Xvfb or openbox are not
// installed, Missing() is true and the test skips (NEED_PEER); a screen that
// did not come up where they are fails it.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QMargins>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/prctl.h>

#include "support/own_peer.h"
#include "support/process_until.h"

namespace test_support {

class WindowManagerScreen {
public:
    static constexpr int kWaitMs = 20000;  // only a broken peer reaches it
    // A screen's start on a machine loaded by other tests' servers and
    // builds was seen to take over 20 s; beyond a minute it is broken.
    static constexpr int kStartMs = 60000;

    explicit WindowManagerScreen(const QString& size = QStringLiteral("1920x1080x24")) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty()) {
            missing_ = true;
            reason_ = QStringLiteral("no Xvfb or openbox: the test peers are not installed (tools/install-packages --with-peers)");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        for (QProcess* p : {&server_, &manager_}) {
            p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
            p->setProcessChannelMode(QProcess::SeparateChannels);
        }
        // The server picks a free display and names it on its stdout.
        server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), size, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server_.waitForStarted(kStartMs) ||
            !ProcessUntil([this] { return server_.canReadLine() || server_.state() == QProcess::NotRunning; }, kStartMs) ||
            !server_.canReadLine()) {
            reason_ = QStringLiteral("Xvfb did not start within %1 ms: ").arg(clock.elapsed()) +
                      QString::fromLocal8Bit(server_.readAllStandardError());
            return;
        }
        display_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine()).trimmed();
        connection_ = xcb_connect(display_.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            reason_ = QStringLiteral("no connection to the test's X server ") + display_;
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        manager_.setProcessEnvironment(environment);
        manager_.start(openbox, {QStringLiteral("--sm-disable")});
        // Openbox names itself on the root window early in its start, long
        // before it runs its event loop. A window mapped in between was seen
        // taken in, then dropped on the unmap its own reparenting made, and
        // left unmapped for good: the test's window never showed. So the
        // screen is ready once openbox answers what only its event loop
        // answers.
        if (!manager_.waitForStarted(kStartMs) ||
            !ProcessUntil([this] { return !WindowsOf(Atom("_NET_SUPPORTING_WM_CHECK")).empty(); }, kStartMs) ||
            !AnswersFromItsEventLoop()) {
            reason_ = QStringLiteral("openbox did not take the screen within %1 ms: ").arg(clock.elapsed()) +
                      QString::fromLocal8Bit(manager_.readAllStandardError());
        }
    }
    // The screen a side runs on, which the test program that started the
    // side holds: looked at from here, through a connection of its own.
    struct OfTheSide {};
    explicit WindowManagerScreen(OfTheSide) : display_(qEnvironmentVariable("DISPLAY")) {
        connection_ = xcb_connect(display_.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            reason_ = QStringLiteral("no connection to the X server ") + display_;
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~WindowManagerScreen() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
        for (QProcess* p : {&manager_, &server_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(kWaitMs)) p->kill();
            p->waitForFinished(kWaitMs);
        }
    }
    WindowManagerScreen(const WindowManagerScreen&) = delete;
    WindowManagerScreen& operator=(const WindowManagerScreen&) = delete;

    // Empty when the screen and its window manager run.
    const QString& Reason() const { return reason_; }
    bool Missing() const { return missing_; }

    // The X server goes away at once, as a crashed one or one ended under a
    // session does; the looks at the screen answer nothing from then on.
    bool KillServer() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
        connection_ = nullptr;
        server_.kill();
        return server_.waitForFinished(kWaitMs);
    }
    // The DISPLAY of the screen, ":<n>".
    const QString& Display() const { return display_; }

    xcb_atom_t Atom(const char* name) const {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    // The client windows the manager manages, lowest first.
    std::vector<xcb_window_t> ClientsInStackingOrder() const { return WindowsOf(Atom("_NET_CLIENT_LIST_STACKING")); }

    QString Title(xcb_window_t window) const {
        const QByteArray title = Property(window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"));
        return QString::fromUtf8(title);
    }

    // The first managed client whose title holds part; 0 when none.
    xcb_window_t ClientTitled(const QString& part) const {
        for (xcb_window_t window : ClientsInStackingOrder())
            if (Title(window).contains(part)) return window;
        return 0;
    }

    bool Maximised(xcb_window_t window) const {
        const std::vector<uint32_t> states = Cardinals(window, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        const auto has = [&states](xcb_atom_t atom) {
            for (uint32_t s : states)
                if (s == atom) return true;
            return false;
        };
        return has(Atom("_NET_WM_STATE_MAXIMIZED_VERT")) && has(Atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    }

    // Whether the manager offers the user action (its atom's name, as
    // "_NET_WM_ACTION_MINIMIZE") on the window.
    bool Allows(xcb_window_t window, const char* action) const {
        const std::vector<uint32_t> actions = Cardinals(window, Atom("_NET_WM_ALLOWED_ACTIONS"), XCB_ATOM_ATOM);
        return std::find(actions.begin(), actions.end(), Atom(action)) != actions.end();
    }

    // Where the client area stands on the screen and its size.
    QRect ClientRect(xcb_window_t window) const {
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
        QRect r;
        if (geometry != nullptr && at != nullptr) r = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(at);
        return r;
    }

    // The client's rectangle with the frame the manager drew around it
    // (_NET_FRAME_EXTENTS); empty while it has none.
    QRect FrameRect(xcb_window_t window) const {
        const std::vector<uint32_t> e = Cardinals(window, Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
        if (e.size() != 4) return QRect();
        return ClientRect(window).marginsAdded(QMargins(static_cast<int>(e[0]), static_cast<int>(e[2]),
                                                        static_cast<int>(e[1]), static_cast<int>(e[3])));
    }

    // What the X server shows of the window's client area, in its pixels;
    // null when the window is not on the screen.
    QImage Picture(xcb_window_t window) const {
        const QRect r = ClientRect(window);
        if (r.isEmpty()) return QImage();
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<uint16_t>(r.width()),
                          static_cast<uint16_t>(r.height()), ~0u),
            nullptr);
        QImage picture;
        // The test servers run at depth 24, four bytes a pixel.
        if (reply != nullptr && xcb_get_image_data_length(reply) == r.width() * r.height() * 4)
            picture = QImage(xcb_get_image_data(reply), r.width(), r.height(), r.width() * 4, QImage::Format_RGB32).copy();
        std::free(reply);
        return picture;
    }

    // The whole screen as the X server shows it.
    QImage Screen() const { return Picture(root_); }

    // A click of the left button at a place of the window's client area, in
    // the X server's pixels, as the server hands one to the program.
    void Click(xcb_window_t window, QPoint at) const {
        const QRect r = ClientRect(window);
        for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
            xcb_button_press_event_t e{};
            e.response_type = type;
            e.detail = 1;
            e.time = XCB_CURRENT_TIME;
            e.root = root_;
            e.event = window;
            e.child = XCB_NONE;
            e.root_x = static_cast<int16_t>(r.x() + at.x());
            e.root_y = static_cast<int16_t>(r.y() + at.y());
            e.event_x = static_cast<int16_t>(at.x());
            e.event_y = static_cast<int16_t>(at.y());
            e.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
            e.same_screen = 1;
            const uint32_t mask = type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE;
            xcb_send_event(connection_, 0, window, mask, reinterpret_cast<const char*>(&e));
        }
        xcb_flush(connection_);
    }

    // Whether the client tells the window manager where it wants to stand
    // (USPosition or PPosition in its WM_NORMAL_HINTS); without either, the
    // window manager chooses its place.
    bool AsksForItsPlace(xcb_window_t window) const {
        const std::vector<uint32_t> hints = Cardinals(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
        constexpr uint32_t kUserPosition = 1, kProgramPosition = 4;
        return !hints.empty() && (hints[0] & (kUserPosition | kProgramPosition)) != 0;
    }

    // Closes the window as its title bar's close button does.
    void RequestClose(xcb_window_t window) const {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = Atom("WM_PROTOCOLS");
        message.data.data32[0] = Atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    // Takes the maximised state away or gives it, as a taskbar asks the
    // window manager to (the manager does the same for its title button).
    void RequestMaximised(xcb_window_t window, bool maximised) const {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = Atom("_NET_WM_STATE");
        message.data.data32[0] = maximised ? 1 : 0;  // add : remove
        message.data.data32[1] = Atom("_NET_WM_STATE_MAXIMIZED_VERT");
        message.data.data32[2] = Atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        message.data.data32[3] = 2;  // from a pager or taskbar: the user's wish
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    // Whether a window is still there on the X server (mapped or not).
    bool Exists(xcb_window_t window) const {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool exists = reply != nullptr;
        std::free(reply);
        return exists;
    }

    // Whether client answers a ping of the kind window managers send
    // (_NET_WM_PING). A client handles its window events in the order the
    // X server sent them and answers the ping among them, so once it has
    // answered it has taken in every change the window manager made before:
    // what the screen shows is then what the program knows. A window that
    // the program destroyed meanwhile (a box a click closed) never answers:
    // its ping is not waited for.
    bool Answers(xcb_window_t client) const {
        const xcb_atom_t protocols = Atom("WM_PROTOCOLS");
        const xcb_atom_t ping = Atom("_NET_WM_PING");
        const uint32_t token = ++pings_;
        // The answer goes to the root window, to those that listen there.
        SetRootEvents(XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = client;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = token;  // the time stamp comes back as it went
        message.data.data32[2] = client;
        xcb_send_event(connection_, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
        bool answered = false;
        Until([&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    answered = answered || (reply->type == protocols && reply->data.data32[0] == ping &&
                                            reply->data.data32[1] == token && reply->data.data32[2] == client);
                }
                std::free(event);
            }
            return answered || !Exists(client);
        });
        SetRootEvents(XCB_EVENT_MASK_NO_EVENT);
        return answered;
    }

    // Stops the window manager, or lets it go on, as a loaded machine holds
    // it: what clients ask of it meanwhile waits, and is answered once it goes
    // on. False where it did not name its process.
    bool HoldManager(bool held) const {
        const std::vector<uint32_t> pid = Cardinals(root_, Atom("_OPENBOX_PID"), XCB_ATOM_CARDINAL);
        return pid.size() == 1 && ::kill(static_cast<pid_t>(pid[0]), held ? SIGSTOP : SIGCONT) == 0;
    }

    // Polls until done() holds; false at the bound.
    static bool Until(const std::function<bool()>& done, int boundMs = kWaitMs) { return ProcessUntil(done, boundMs); }

private:
    // Whether the manager answers a frame request for a window of ours that
    // is never mapped, as it does from its event loop. A request sent while
    // it still starts can go unanswered, so it is sent again until the
    // answer comes.
    bool AnswersFromItsEventLoop() const {
        const xcb_window_t probe = xcb_generate_id(connection_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = probe;
        message.type = Atom("_NET_REQUEST_FRAME_EXTENTS");
        constexpr int kAskAgainMs = 100;
        QElapsedTimer sinceAsked;
        const bool answered = Until([&] {
            if (Cardinals(probe, Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL).size() == 4) return true;
            if (!sinceAsked.isValid() || sinceAsked.elapsed() >= kAskAgainMs) {
                sinceAsked.start();
                xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&message));
                xcb_flush(connection_);
            }
            return false;
        }, kStartMs);
        xcb_destroy_window(connection_, probe);
        xcb_flush(connection_);
        return answered;
    }
    void SetRootEvents(uint32_t mask) const {
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    QByteArray Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), nullptr);
        QByteArray value;
        if (reply != nullptr)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }
    std::vector<uint32_t> Cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
        const QByteArray bytes = Property(window, property, type);
        std::vector<uint32_t> values(static_cast<size_t>(bytes.size()) / sizeof(uint32_t));
        if (!values.empty()) std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(uint32_t));
        return values;
    }
    std::vector<xcb_window_t> WindowsOf(xcb_atom_t property) const {
        const std::vector<uint32_t> ids = Cardinals(root_, property, XCB_ATOM_WINDOW);
        return std::vector<xcb_window_t>(ids.begin(), ids.end());
    }

    QProcess server_;
    QProcess manager_;
    QString display_;
    QString reason_;
    bool missing_ = false;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    mutable uint32_t pings_ = 0;
};

// Windows that must live on the screen while the test program runs offscreen
// are shown by the program started once more on that screen, running only
// test, with sideVariable set so that the test plays the windows' side there.
// The side ends with the test program.
inline bool StartWindowsSide(QProcess& side, const WindowManagerScreen& screen, const char* sideVariable,
                             const QString& test, const QProcessEnvironment& also = QProcessEnvironment()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(also);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), screen.Display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QString::fromLatin1(sideVariable), QStringLiteral("1"));
    side.setProcessEnvironment(env);
    side.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    side.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    side.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    return side.waitForStarted(WindowManagerScreen::kWaitMs);
}

// Ends a side still running.
inline void EndWindowsSide(QProcess& side) {
    if (side.state() == QProcess::NotRunning) return;
    side.kill();
    side.waitForFinished(WindowManagerScreen::kWaitMs);
}

}  // namespace test_support

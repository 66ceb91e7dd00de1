#include "platform/window_frame.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace platform {
namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Long enough for a window manager on a loaded machine; one that let it
// pass once is not asked again, so no other dialog waits for it.
constexpr int kAnswerWaitMs = 2000;
constexpr int kAskAgainMs = 2;

xcb_atom_t AtomNamed(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Nothing for a window that is gone (a window manager that died leaves its
// check window's name behind): the error is taken here, not left for Qt to
// report.
std::vector<uint32_t> Values(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                             xcb_atom_t type) {
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), &error));
    std::free(error);
    if (!reply || reply->type != type || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// A window manager runs and says it answers frame requests: its check
// window names itself (a manager that died leaves the root's word behind).
bool ManagerAnswersFrameRequests(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t check = AtomNamed(connection, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> managers = Values(connection, root, check, XCB_ATOM_WINDOW);
    if (managers.size() != 1 || Values(connection, managers[0], check, XCB_ATOM_WINDOW) != managers) return false;
    const xcb_atom_t request = AtomNamed(connection, "_NET_REQUEST_FRAME_EXTENTS");
    for (const uint32_t supported : Values(connection, root, AtomNamed(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM))
        if (supported == request) return true;
    return false;
}

// Nothing while the manager has not told them; a frameless window is told
// a frame of nothing.
std::optional<QMargins> ToldExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t extents) {
    const std::vector<uint32_t> e = Values(connection, window, extents, XCB_ATOM_CARDINAL);
    if (e.size() != 4) return std::nullopt;
    // Left, right, top, bottom.
    return QMargins(static_cast<int>(e[0]), static_cast<int>(e[2]), static_cast<int>(e[1]), static_cast<int>(e[3]));
}

void AskForExtents(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = AtomNamed(connection, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return geometry ? geometry->root : xcb_window_t{XCB_WINDOW_NONE};
}

// The window manager tells the frame in the screen's pixels; the program
// places its windows in its own, which a scale factor makes larger.
QMargins InWindowPixels(const QMargins& m, const QWindow& window) {
    const qreal ratio = window.devicePixelRatio();
    if (ratio <= 0.0 || ratio == 1.0) return m;
    return QMargins(qRound(m.left() / ratio), qRound(m.top() / ratio), qRound(m.right() / ratio),
                    qRound(m.bottom() / ratio));
}

}  // namespace

QMargins FrameMarginsBeforeShown(QWidget& window) {
    if (window.isVisible() || !window.isWindow()) return {};
    // Made, not asked for with winId(): winId() marks the window native, and
    // Qt then makes every child of its owner a native window of its own too
    // (the owner's menu bar and body among them).
    window.createWinId();
    QWindow* handle = window.windowHandle();
    if (handle == nullptr) return {};
    const auto id = static_cast<xcb_window_t>(handle->winId());
    // Other platforms (the offscreen one among them, though it offers an X
    // connection of its own) frame a window when they make it.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return handle->frameMargins();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return {};
    const xcb_window_t root = RootOf(connection, id);
    if (root == XCB_WINDOW_NONE) return {};
    // The manager answers by setting the property; it is still there from a
    // showing before, or from an earlier question.
    const xcb_atom_t extents = AtomNamed(connection, "_NET_FRAME_EXTENTS");
    std::optional<QMargins> told = ToldExtents(connection, id, extents);
    if (told) return InWindowPixels(*told, *handle);
    static bool managerSilent = false;
    if (managerSilent || !ManagerAnswersFrameRequests(connection, root)) return {};
    AskForExtents(connection, root, id);
    QElapsedTimer waited;
    waited.start();
    // Asked again and again rather than waited for as an event: Qt reads
    // the connection's events on a thread of its own.
    while (!(told = ToldExtents(connection, id, extents)) && waited.elapsed() < kAnswerWaitMs)
        QThread::msleep(kAskAgainMs);
    managerSilent = !told.has_value();
    return InWindowPixels(told.value_or(QMargins()), *handle);
}

}  // namespace platform

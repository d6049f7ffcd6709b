// The frame of a window on POSIX desktops: X11 window managers are asked for it.
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ui/WindowFrame.h"

namespace verlanto {

namespace {

// A window manager answers within milliseconds; one that is busy longer leaves the
// window to be fitted once it is framed.
constexpr qint64 kAnswerWaitMs = 250;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Errors are taken here, so that a window that has gone away never reaches the
// toolkit's event queue as an X error.
template <class T>
Reply<T> Checked(T* reply, xcb_generic_error_t* error) {
    std::free(error);
    return Reply<T>(reply);
}

// An atom that exists already: one no client has made is one no window manager uses.
xcb_atom_t ExistingAtom(xcb_connection_t* connection, const char* name) {
    xcb_generic_error_t* error = nullptr;
    const auto cookie =
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    const auto reply = Checked(xcb_intern_atom_reply(connection, cookie, &error), error);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> Property32(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t property, xcb_atom_t type, std::uint32_t longs) {
    xcb_generic_error_t* error = nullptr;
    const auto cookie = xcb_get_property(connection, 0, window, property, type, 0, longs);
    const auto reply = Checked(xcb_get_property_reply(connection, cookie, &error), error);
    if (!reply || reply->type != type || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    const auto reply = Checked(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), &error), error);
    return reply ? reply->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// A window manager names its check window on the root, and the check window names
// itself; a name left behind by one that has ended points nowhere.
bool WindowManagerRuns(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t check) {
    const auto named = Property32(connection, root, check, XCB_ATOM_WINDOW, 1);
    if (named.size() != 1) return false;
    const auto self = Property32(connection, named[0], check, XCB_ATOM_WINDOW, 1);
    return self.size() == 1 && self[0] == named[0];
}

}  // namespace

QMargins FrameBeforeShowing(QWidget* window) {
    const QWindow* handle = window->windowHandle();
    if (handle == nullptr || !window->isWindow()) return {};
    // The offscreen platform offers the interface too, without a connection.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return handle->frameMargins();
    }
    const auto id = static_cast<xcb_window_t>(handle->winId());

    const xcb_atom_t check = ExistingAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t supported = ExistingAtom(connection, "_NET_SUPPORTED");
    const xcb_atom_t request = ExistingAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = ExistingAtom(connection, "_NET_FRAME_EXTENTS");
    const xcb_window_t root = RootOf(connection, id);
    if (check == XCB_ATOM_NONE || supported == XCB_ATOM_NONE || request == XCB_ATOM_NONE ||
        extents == XCB_ATOM_NONE || root == XCB_WINDOW_NONE ||
        !WindowManagerRuns(connection, root, check)) {
        return {};
    }
    const auto features = Property32(connection, root, supported, XCB_ATOM_ATOM, 4096);
    if (std::find(features.begin(), features.end(), request) == features.end()) return {};

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    // The answer is a property of the window; the toolkit reads the connection's
    // events, so it is asked for rather than waited on.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const auto frame = Property32(connection, id, extents, XCB_ATOM_CARDINAL, 4);
        if (frame.size() == 4) {
            // Left, right, top, bottom, in device pixels.
            const qreal ratio = handle->devicePixelRatio();
            const auto logical = [ratio](std::uint32_t pixels) {
                return qRound(static_cast<qreal>(pixels) / ratio);
            };
            return QMargins(logical(frame[0]), logical(frame[2]), logical(frame[1]),
                            logical(frame[3]));
        }
        if (waited.elapsed() >= kAnswerWaitMs) return {};
        QThread::msleep(2);
    }
}

}  // namespace verlanto

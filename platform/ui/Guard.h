#pragma once

#include <QObject>
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/Messages.h"

namespace verlanto {

// A handler as the event loop may call it: every exception ends in the application's
// default handler (an error box), none reaches Qt. The call operator accepts the
// signal's arguments only as far as the handler takes them, so Qt hands a handler
// without parameters nothing of, say, clicked(bool).
template <class F>
class GuardedCall {
  public:
    explicit GuardedCall(F handler) : handler_(std::move(handler)) {}

    template <class... Args>
    requires std::invocable<F&, Args...>
    void operator()(Args&&... args) noexcept {
        try {
            std::invoke(handler_, std::forward<Args>(args)...);
        } catch (...) {
            HandleCurrentException();
        }
    }

  private:
    F handler_;
};

template <class F>
GuardedCall<std::decay_t<F>> Guarded(F&& handler) {
    return GuardedCall<std::decay_t<F>>(std::forward<F>(handler));
}

// The one way handlers are connected. The connection ends with `context`.
template <class Sender, class Signal, class F>
QMetaObject::Connection ConnectGuarded(Sender* sender, Signal signal, const QObject* context,
                                       F&& handler) {
    return QObject::connect(sender, signal, context, Guarded(std::forward<F>(handler)));
}

// Handlers that are methods without parameters: ConnectGuarded(ui->Button1,
// &QPushButton::clicked, this, &TForm1::Button1Click).
template <class Sender, class Signal, class Receiver, class Result>
QMetaObject::Connection ConnectGuarded(Sender* sender, Signal signal, Receiver* receiver,
                                       Result (Receiver::*method)()) {
    return QObject::connect(sender, signal, receiver,
                            Guarded([receiver, method] { (receiver->*method)(); }));
}

}  // namespace verlanto

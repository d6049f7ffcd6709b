#include "platform/ui/Activation.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "platform/ui/Guard.h"

namespace verlanto {

namespace {

// A form under another window's modal loop cannot be the active window: a report that
// it became active comes late, from before that window opened (the click that opened a
// dialog, or the return from the one before it).
bool BlockedByModalWindow(const QWidget* form) {
    const QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal != form && !form->isAncestorOf(modal);
}

}  // namespace

ActivationTracker& ActivationTracker::Instance() {
    // Owned by the application object, so it goes before Qt does.
    static QPointer<ActivationTracker> instance;
    if (!instance) instance = new ActivationTracker;
    if (!instance->parent() && QCoreApplication::instance()) {
        instance->setParent(QCoreApplication::instance());
    }
    return *instance;
}

void ActivationTracker::Register(QWidget* form, std::function<void()> handler) {
    forms_[form] = RegisteredForm{std::move(handler), nullptr};
    form->installEventFilter(this);
    connect(form, &QObject::destroyed, this, [this](QObject* gone) { forms_.erase(gone); });
}

bool ActivationTracker::eventFilter(QObject* watched, QEvent* event) {
    const auto found = forms_.find(watched);
    if (found == forms_.end()) return false;
    auto* form = static_cast<QWidget*>(watched);
    RegisteredForm& entry = found->second;
    switch (event->type()) {
        case QEvent::Show:
            if (!event->spontaneous()) {
                // The program showed it: always an activation.
                if (lastActive_ != form) entry.opener = lastActive_;
                Activate(form, entry);
            } else if (lastActive_ != form && !BlockedByModalWindow(form)) {
                // Restored by the window system after another form had become active.
                Activate(form, entry);
            }
            break;
        case QEvent::WindowActivate:
            // The platform reports activations late; one for a form that has been
            // hidden meanwhile, or that a modal window blocks, is stale.
            if (lastActive_ != form && form->isVisible() && !BlockedByModalWindow(form)) {
                Activate(form, entry);
            }
            break;
        case QEvent::Hide:
            // Returning from a modal dialog is no new activation of its opener.
            if (form->isModal() && lastActive_ == form && entry.opener) {
                lastActive_ = entry.opener;
            }
            break;
        default:
            break;
    }
    return false;
}

void ActivationTracker::Activate(QWidget* form, const RegisteredForm& entry) {
    lastActive_ = form;
    // A copy: the handler may register or destroy forms, which changes the table.
    auto handler = entry.handler;
    if (handler) Guarded(handler)();
}

void RegisterActivation(QWidget* form, std::function<void()> handler) {
    ActivationTracker::Instance().Register(form, std::move(handler));
}

}  // namespace verlanto

#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <unordered_map>

class QWidget;

namespace verlanto {

// When a form counts as activated. Qt reports a window activation after every message
// box, modal dialog, progress window or other application; a form's activation
// handler must run only when the form is shown, or when it becomes active after
// another of the program's registered forms was. The tracker remembers the last
// registered form that was active; unregistered windows never change it, and a
// registered modal dialog that closes hands it back to the form that opened it, and a
// form that a modal window blocks is not becoming active, whatever the platform reports.
// Handlers run on the form's show event itself, so the rule holds also where the
// platform sends no activation events at all.
class ActivationTracker : public QObject {
  public:
    static ActivationTracker& Instance();

    // The handler runs through the exception guard. The registration ends with the form.
    void Register(QWidget* form, std::function<void()> handler);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct RegisteredForm {
        std::function<void()> handler;
        QPointer<QWidget> opener;  // the form that was active when this one was shown
    };

    void Activate(QWidget* form, const RegisteredForm& entry);

    std::unordered_map<const QObject*, RegisteredForm> forms_;
    QPointer<QWidget> lastActive_;
};

// Shorthand for ActivationTracker::Instance().Register.
void RegisterActivation(QWidget* form, std::function<void()> handler);

}  // namespace verlanto

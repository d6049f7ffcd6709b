/*
 * Keeps the number solely as the line edit's text: Value parses it on each call, while SetValue,
 * steps and focus loss write it back through one clamp.
 */
#include "selection/ui/SpinEdit.h"

#include <QLineEdit>
#include <algorithm>

namespace verlanto {

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    lineEdit()->setText(QStringLiteral("0"));
}

SpinEdit::~SpinEdit() = default;

void SpinEdit::SetMaxLength(int length) { lineEdit()->setMaxLength(length); }

int SpinEdit::Value() const {
    bool whole = false;
    const int value = lineEdit()->text().toInt(&whole, 10);
    return whole ? value : minValue_;
}

int SpinEdit::Bounded(std::int64_t value) const {
    return static_cast<int>(std::clamp<std::int64_t>(value, minValue_, maxValue_));
}

void SpinEdit::SetValue(std::int64_t value) {
    lineEdit()->setText(QString::number(Bounded(value)));
}

QString SpinEdit::Text() const { return lineEdit()->text(); }

void SpinEdit::stepBy(int steps) {
    // Widened before adding, so a step up from a typed 2147483647 is clamped instead of
    // overflowing int.
    SetValue(static_cast<std::int64_t>(Value()) + steps);
    selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    // Like the buttons of the original box: always there, the range is kept by SetValue.
    return StepUpEnabled | StepDownEnabled;
}

// Accepts any text, so the base class blocks no keystroke.
QValidator::State SpinEdit::validate(QString&, int&) const { return QValidator::Acceptable; }

void SpinEdit::fixup(QString&) const {}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    const int value = Value();
    // With the range 0 to 100, "250" becomes "100", but "abc" reads as 0, already in range, and
    // stays as typed.
    if (Bounded(value) != value) SetValue(value);
    QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace verlanto

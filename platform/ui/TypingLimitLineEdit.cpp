#include "platform/ui/TypingLimitLineEdit.h"

#include <QKeyEvent>
#include <QValidator>
#include <algorithm>

namespace verlanto {

// Sees every change of the text before the line edit commits it, whichever way the
// user made it, and cuts the insertion while a user edit is under way.
class TypingLimitValidator : public QValidator {
  public:
    explicit TypingLimitValidator(TypingLimitLineEdit* edit) : QValidator(edit), edit_(edit) {}

    State validate(QString& input, int& pos) const override {
        if (edit_->userEditFrom_) {
            input = LimitInsertion(*edit_->userEditFrom_, input, edit_->limit_, pos);
            edit_->userEditFrom_ = input;
        }
        return Acceptable;
    }

  private:
    TypingLimitLineEdit* edit_;
};

QString LimitInsertion(const QString& before, const QString& after, int limit, int& cursor) {
    if (after.size() <= limit) return after;
    const qsizetype common = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < common && before[prefix] == after[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    const qsizetype inserted = after.size() - prefix - suffix;
    qsizetype room = std::max<qsizetype>(0, limit - (prefix + suffix));
    if (inserted <= room) return after;
    // Never keep half of a surrogate pair.
    if (room > 0 && after[prefix + room - 1].isHighSurrogate()) --room;
    cursor = static_cast<int>(prefix + room);
    return after.left(prefix + room) + after.right(suffix);
}

TypingLimitLineEdit::TypingLimitLineEdit(int limit, QWidget* parent)
    : QLineEdit(parent), limit_(limit) {
    setValidator(new TypingLimitValidator(this));
}

template <class Edit>
void TypingLimitLineEdit::AsUserEdit(Edit&& edit) {
    userEditFrom_ = text();
    struct Reset {
        std::optional<QString>& from;
        ~Reset() { from.reset(); }
    } reset{userEditFrom_};
    edit();
}

void TypingLimitLineEdit::keyPressEvent(QKeyEvent* event) {
    // Undo and redo give back texts the line edit held before; they are not typing.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    AsUserEdit([&] { QLineEdit::keyPressEvent(event); });
}

void TypingLimitLineEdit::inputMethodEvent(QInputMethodEvent* event) {
    AsUserEdit([&] { QLineEdit::inputMethodEvent(event); });
}

void TypingLimitLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    AsUserEdit([&] { QLineEdit::mouseReleaseEvent(event); });
}

void TypingLimitLineEdit::dropEvent(QDropEvent* event) {
    AsUserEdit([&] { QLineEdit::dropEvent(event); });
}

void TypingLimitLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    AsUserEdit([&] { QLineEdit::contextMenuEvent(event); });
}

}  // namespace verlanto

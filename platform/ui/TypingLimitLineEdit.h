#pragma once

#include <QLineEdit>
#include <QString>
#include <optional>

namespace verlanto {

// A line edit whose length limit holds for what the user types, pastes or drops only.
// Texts that the program sets (a combo box's entries and chosen item included) are
// shown whole, which QLineEdit::setMaxLength would cut. As with a native edit control,
// an insertion is cut to the room left and a text already longer than the limit takes
// no further characters, while deleting from it always works.
class TypingLimitLineEdit : public QLineEdit {
  public:
    explicit TypingLimitLineEdit(int limit, QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;  // middle-button paste
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;  // its "Paste" entry

  private:
    friend class TypingLimitValidator;
    template <class Edit>
    void AsUserEdit(Edit&& edit);

    int limit_;
    // The text before the user's edit; empty while the program changes the text.
    std::optional<QString> userEditFrom_;
};

// The text `after` with the part inserted into `before` cut so that the whole stays
// within `limit`; `cursor` is set to the end of what was kept of the insertion.
QString LimitInsertion(const QString& before, const QString& after, int limit, int& cursor);

}  // namespace verlanto

#pragma once

#include <QAbstractSpinBox>
#include <cstdint>

namespace verlanto {

// A number box with spin buttons that, unlike QSpinBox, lets any text stand while the
// user types: its value is the text read as a whole number, and text that is no
// whole number counts as the minimum. Values set from code, and the typed value when
// the box loses the focus, are brought into the range.
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT

  public:
    explicit SpinEdit(QWidget* parent = nullptr);
    ~SpinEdit() override;

    void SetMinValue(int value) { minValue_ = value; }
    void SetMaxValue(int value) { maxValue_ = value; }
    // How many characters the user may type; the range must fit in it.
    void SetMaxLength(int length);

    int Value() const;
    void SetValue(std::int64_t value);
    QString Text() const;

    void stepBy(int steps) override;

  protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    int Bounded(std::int64_t value) const;

    int minValue_ = 0;
    int maxValue_ = 100;
};

}  // namespace verlanto

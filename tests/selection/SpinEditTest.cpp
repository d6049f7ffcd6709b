// The ID box: its value is its text read as a whole number (the minimum when it is
// none); values from code and, on focus loss, typed values are brought into range.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <cstdint>
#include <string>

#include "selection/ui/SpinEdit.h"

namespace verlanto {
namespace {

// The dialog's ID box.
class SpinEditTest : public ::testing::Test {
  protected:
    SpinEditTest() {
        box.SetMinValue(1);
        box.SetMaxValue(9999);
        box.SetMaxLength(4);
        box.SetValue(3);
    }

    void Type(const QString& text) {
        box.findChild<QLineEdit*>()->clear();
        QTest::keyClicks(&box, text);
    }
    void LoseFocus() {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&box, &out);
    }
    std::string Text() const { return box.Text().toStdString(); }

    SpinEdit box;
};

TEST_F(SpinEditTest, ValuesFromCodeAreBroughtIntoRange) {
    const struct {
        std::int64_t set;
        int value;
    } cases[] = {{12000, 9999}, {9999, 9999}, {1, 1},
                 {0, 1},        {-5, 1},      {std::int64_t(1) << 40, 9999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        box.SetValue(c.set);
        EXPECT_EQ(box.Value(), c.value);
        EXPECT_EQ(Text(), std::to_string(c.value));
    }
}

TEST_F(SpinEditTest, TypedTextIsReadAsAWholeNumberAndBroughtIntoRangeOnFocusLoss) {
    const struct {
        const char* typed;
        int value;              // while the box has the focus
        const char* textAfter;  // once it has lost it
        int valueAfter;
    } cases[] = {
        {"42", 42, "42", 42},          {"0012", 12, "0012", 12}, {"0", 0, "1", 1},
        {"-999", -999, "1", 1},        {"abc", 1, "abc", 1},     {"", 1, "", 1},
        {"12345", 1234, "1234", 1234},  // at most four characters are typed
        {"1.5", 1, "1.5", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(QString::fromLatin1(c.typed));
        EXPECT_EQ(box.Value(), c.value);
        LoseFocus();
        EXPECT_EQ(Text(), c.textAfter);
        EXPECT_EQ(box.Value(), c.valueAfter);
    }
}

TEST_F(SpinEditTest, TheSpinButtonsStayInRange) {
    const struct {
        const char* typed;
        int steps;
        int value;
    } cases[] = {{"9999", 1, 9999}, {"1", -1, 1}, {"abc", 1, 2}, {"41", 1, 42}, {"0", -3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(QString::fromLatin1(c.typed));
        box.stepBy(c.steps);
        EXPECT_EQ(box.Value(), c.value);
        EXPECT_EQ(Text(), std::to_string(c.value));
    }
}

}  // namespace
}  // namespace verlanto

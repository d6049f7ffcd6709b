/*
 * Errors and plain messages share one helper and differ only in the icon; a call returns once its
 * box is closed.
 */
#include "platform/ui/QtMessagePresenter.h"

#include <QApplication>
#include <QMessageBox>

namespace verlanto {

namespace {

void ShowBox(QMessageBox::Icon icon, const std::string& text) {
    QMessageBox box(icon, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    // Qt's default, AutoText, would guess the format from the text itself.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void QtMessagePresenter::ShowError(const std::string& text) {
    ShowBox(QMessageBox::Critical, text);
}

void QtMessagePresenter::ShowMessage(const std::string& text) {
    ShowBox(QMessageBox::NoIcon, text);
}

}  // namespace verlanto

#pragma once

#include <memory>
#include <string>

namespace verlanto {

// What the program shows in message boxes. The Qt implementation shows real boxes;
// tests install one that records what was shown.
class MessagePresenter {
  public:
    virtual ~MessagePresenter() = default;
    // Error box: error icon, one OK button.
    virtual void ShowError(const std::string& text) = 0;
    // Plain message box.
    virtual void ShowMessage(const std::string& text) = 0;
};

MessagePresenter& Messages();
// Installs a presenter; returns the previous one. Passing nullptr restores the default.
std::shared_ptr<MessagePresenter> SetMessagePresenter(std::shared_ptr<MessagePresenter> presenter);

// The application's default handler: shows the exception's message in an error box
// and returns. Call it only from a catch block.
void HandleCurrentException();

}  // namespace verlanto

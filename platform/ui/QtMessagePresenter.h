#pragma once

#include "platform/Messages.h"

namespace verlanto {

// Shows messages in modal Qt message boxes captioned with the application's name.
// Texts are shown as plain text: a database name or a provider's description may
// contain characters that rich text would interpret.
class QtMessagePresenter : public MessagePresenter {
  public:
    void ShowError(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
};

}  // namespace verlanto

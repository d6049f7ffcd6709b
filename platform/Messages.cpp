#include "platform/Messages.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

namespace verlanto {

namespace {

// Until the window toolkit is up (and in command-line tools) messages go to stderr.
class StandardErrorPresenter : public MessagePresenter {
  public:
    void ShowError(const std::string& text) override { Write("Error: ", text); }
    void ShowMessage(const std::string& text) override { Write("", text); }

  private:
    static void Write(const char* prefix, const std::string& text) {
        std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
        std::fflush(stderr);
    }
};

struct PresenterSlot {
    std::mutex mutex;
    std::shared_ptr<MessagePresenter> fallback = std::make_shared<StandardErrorPresenter>();
    std::shared_ptr<MessagePresenter> current = fallback;
};

PresenterSlot& Slot() {
    static PresenterSlot slot;
    return slot;
}

constexpr const char* kUnknownErrorText = "An unexpected error occurred.";

}  // namespace

MessagePresenter& Messages() {
    PresenterSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    return *slot.current;
}

std::shared_ptr<MessagePresenter> SetMessagePresenter(std::shared_ptr<MessagePresenter> presenter) {
    PresenterSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    if (!presenter) presenter = slot.fallback;
    return std::exchange(slot.current, std::move(presenter));
}

void HandleCurrentException() {
    const std::exception_ptr error = std::current_exception();
    if (!error) return;
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = kUnknownErrorText;
    }
    // The handler is the last stop before the event loop: a presenter that fails
    // must not turn one error into a crash.
    try {
        Messages().ShowError(text);
    } catch (...) {
        std::fprintf(stderr, "Error: %s\n", text.c_str());
    }
}

}  // namespace verlanto

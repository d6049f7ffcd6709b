/*
 * Lets tests check which messages the code under test would have shown. While a
 * ScopedRecordingPresenter lives, its RecordingPresenter is the installed one, and errors and
 * plain messages land in one list in the order they came. Tests reach that list through the
 * scope's operators.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace verlanto::test {

// Stands in for the message boxes: records what would have been shown.
class RecordingPresenter : public MessagePresenter {
  public:
    struct Shown {
        bool error;
        std::string text;
        // Lets a test compare the whole list, with order and kind, in one assertion.
        bool operator==(const Shown&) const = default;
    };

    void ShowError(const std::string& text) override { shown.push_back({true, text}); }
    void ShowMessage(const std::string& text) override { shown.push_back({false, text}); }

    std::vector<std::string> Errors() const { return Texts(true); }
    std::vector<std::string> Plain() const { return Texts(false); }

    std::vector<Shown> shown;

  private:
    std::vector<std::string> Texts(bool error) const {
        std::vector<std::string> texts;
        for (const auto& s : shown) {
            if (s.error == error) texts.push_back(s.text);
        }
        return texts;
    }
};

// Installs a recording presenter for the life of the object.
class ScopedRecordingPresenter {
  public:
    // The members are initialized in the order of their declaration: presenter_ must exist before
    // the call that installs it and yields previous_.
    ScopedRecordingPresenter()
        : presenter_(std::make_shared<RecordingPresenter>()),
          previous_(SetMessagePresenter(presenter_)) {}
    ~ScopedRecordingPresenter() { SetMessagePresenter(previous_); }
    ScopedRecordingPresenter(const ScopedRecordingPresenter&) = delete;
    ScopedRecordingPresenter& operator=(const ScopedRecordingPresenter&) = delete;

    RecordingPresenter& operator*() const { return *presenter_; }
    RecordingPresenter* operator->() const { return presenter_.get(); }

  private:
    std::shared_ptr<RecordingPresenter> presenter_;
    std::shared_ptr<MessagePresenter> previous_;
};

}  // namespace verlanto::test

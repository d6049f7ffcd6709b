// The exception guard and the default handler: whatever a handler throws ends in one
// error box, and nothing escapes into the event loop.
#include <gtest/gtest.h>

#include <QPushButton>
#include <functional>
#include <stdexcept>
#include <string>

#include "datasource/Errors.h"
#include "platform/Messages.h"
#include "platform/ui/Guard.h"
#include "tests/support/RecordingPresenter.h"

namespace verlanto {
namespace {

using test::RecordingPresenter;
using test::ScopedRecordingPresenter;

// One row of the table below: a click handler and the exact list of boxes it must leave behind. An
// entry such as {true, "disk on fire"} stands for an error box with that text, and an empty list
// means that no box may appear.
struct ThrowCase {
    const char* name;
    std::function<void()> handler;
    std::vector<RecordingPresenter::Shown> expected;
};

TEST(GuardTest, EveryExceptionOfAClickHandlerEndsInOneErrorBox) {
    // The last two rows mark the edges: an exception whose what() is empty still gives a box, with
    // empty text, while a thrown int has no what() to show and gets the fixed sentence.
    const ThrowCase cases[] = {
        {"returns normally", [] {}, {}},
        {"standard exception",
         [] { throw std::runtime_error("disk on fire"); },
         {{true, "disk on fire"}}},
        {"provider error",
         [] { throw EOleException("Login failed for user 'sa'."); },
         {{true, "Login failed for user 'sa'."}}},
        {"empty message", [] { throw std::logic_error(""); }, {{true, ""}}},
        {"not an exception class", [] { throw 42; }, {{true, "An unexpected error occurred."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so that a box from one row cannot count towards the next.
        ScopedRecordingPresenter recorder;
        QPushButton button;
        ConnectGuarded(&button, &QPushButton::clicked, &button, c.handler);
        // There is no event loop here, so the handler has to run inside click(); an exception that
        // got past the guard would surface here.
        button.click();
        EXPECT_EQ(recorder->shown, c.expected);
    }
}

TEST(GuardTest, HandlersTakeTheSignalArgumentsTheyAskFor) {
    ScopedRecordingPresenter recorder;
    QPushButton button;
    // Makes clicked carry a state that changes: the button starts unchecked, so the first click
    // reports true and the second false.
    button.setCheckable(true);
    int withoutArguments = 0;
    std::vector<bool> checkedStates;
    ConnectGuarded(&button, &QPushButton::clicked, &button, [&] { ++withoutArguments; });
    ConnectGuarded(&button, &QPushButton::clicked, &button,
                   [&](bool checked) { checkedStates.push_back(checked); });
    button.click();
    button.click();
    EXPECT_EQ(withoutArguments, 2);
    EXPECT_EQ(checkedStates, (std::vector<bool>{true, false}));
    EXPECT_TRUE(recorder->shown.empty());
}

// Counts the call before throwing, so the test can tell a method that ran and threw from one that
// was not reached.
struct Receiver : QObject {
    int calls = 0;
    void Handle() {
        ++calls;
        throw std::runtime_error("from a method");
    }
};

TEST(GuardTest, MethodHandlersAreGuardedAndEndWithTheirReceiver) {
    ScopedRecordingPresenter recorder;
    QPushButton button;
    // On the heap, so that it can be destroyed while the button that signals to it lives on.
    auto receiver = std::make_unique<Receiver>();
    ConnectGuarded(&button, &QPushButton::clicked, receiver.get(), &Receiver::Handle);
    button.click();
    EXPECT_EQ(receiver->calls, 1);
    EXPECT_EQ(recorder->Errors(), std::vector<std::string>{"from a method"});
    receiver.reset();
    button.click();  // must not reach the destroyed receiver
    // Still the one box of the first click; a second would mean that the connection had outlived
    // its receiver.
    EXPECT_EQ(recorder->shown.size(), 1u);
}

struct FailingPresenter : MessagePresenter {
    void ShowError(const std::string&) override { throw std::runtime_error("no display"); }
    void ShowMessage(const std::string&) override { throw std::runtime_error("no display"); }
};

TEST(MessagesTest, APresenterThatFailsDoesNotTurnAnErrorIntoACrash) {
    auto previous = SetMessagePresenter(std::make_shared<FailingPresenter>());
    try {
        throw std::runtime_error("original");
    } catch (...) {
        // Called inside the catch block because the handler works on the exception being handled.
        // Showing "original" makes the presenter throw a second exception, which must not leave
        // the call.
        EXPECT_NO_THROW(HandleCurrentException());
    }
    SetMessagePresenter(previous);
}

TEST(MessagesTest, OutsideACatchBlockTheDefaultHandlerShowsNothing) {
    ScopedRecordingPresenter recorder;
    // With no exception in flight a bare rethrow would end the program through std::terminate, so
    // the handler has to notice this case itself.
    HandleCurrentException();
    EXPECT_TRUE(recorder->shown.empty());
}

TEST(MessagesTest, NullRestoresTheDefaultPresenter) {
    auto recorder = std::make_shared<RecordingPresenter>();
    auto original = SetMessagePresenter(recorder);
    EXPECT_EQ(&Messages(), recorder.get());
    // The call returns the presenter it replaces, here the recorder, and the default is back at
    // once. The next check holds only if the default was also in place when this test began.
    EXPECT_EQ(SetMessagePresenter(nullptr), recorder);
    EXPECT_EQ(&Messages(), original.get());
    Messages().ShowMessage("to stderr, not to the recorder");
    EXPECT_TRUE(recorder->shown.empty());
    SetMessagePresenter(original);
}

}  // namespace
}  // namespace verlanto

/*
 * Tests the process-wide dialog service: SetUserDialogs installs an implementation and
 * userDialogs() returns the current one. The fixture installs a ScriptedDialogs, which hands
 * queued answers out in order to message boxes and password prompts and records every request it
 * receives. With nothing queued it answers closed or cancel and counts the call as unscripted.
 * With no service installed, a fallback still answers closed and cancel and writes the question to
 * stderr. Further tests cover boxes asked while another is open, concurrent callers, platform
 * boxes and refused script entries.
 */
#include "platform/user_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform;

namespace {

class UserDialogsTest : public ::testing::Test {
protected:
    // Installed for each test and removed before dialogs is destroyed, so no later caller reaches
    // a dead object.
    void SetUp() override { SetUserDialogs(&dialogs); }
    void TearDown() override { SetUserDialogs(nullptr); }

    ScriptedDialogs dialogs;
};

// Builds a two-button question in which only the text and its id vary between calls; header and
// captions are fixed. Each string carries an id, and both are recorded.
MessageRequest Question(const QString& text, int32_t textId) {
    MessageRequest r;
    r.text = text;
    r.textId = textId;
    r.header = QStringLiteral("Input Volume Changed");
    r.headerId = 855;
    r.leftCaption = QStringLiteral("Cancel");
    r.leftCaptionId = 403;
    r.rightCaption = QStringLiteral("Okay");
    r.rightCaptionId = 1054;
    return r;
}

}  // namespace

TEST_F(UserDialogsTest, MessageBoxesTakeScriptedAnswersInOrderAndAreRecorded) {
    dialogs.ScriptMessage(kMessageRight);
    dialogs.ScriptMessage(kMessageLeft);
    dialogs.ScriptMessage(kMessageCentre);

    EXPECT_EQ(userDialogs()->ShowMessage(Question(QStringLiteral("first"), 857)), kMessageRight);
    EXPECT_EQ(userDialogs()->ShowMessage(Question(QStringLiteral("second"), 858)), kMessageLeft);
    EXPECT_EQ(userDialogs()->ShowMessage(Question(QStringLiteral("third"), 859)), kMessageCentre);
    // No scripted answer is left over and no call fell back to the unscripted answer.
    EXPECT_EQ(dialogs.pendingCount(), 0);
    EXPECT_EQ(dialogs.unscriptedCount(), 0);

    const std::vector<MessageRequest> asked = dialogs.messages();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text, QStringLiteral("first"));
    EXPECT_EQ(asked[1].textId, 858);
    EXPECT_EQ(asked[2].headerId, 855);
    EXPECT_EQ(asked[2].rightCaption, QStringLiteral("Okay"));
    // A field the caller never set keeps its default, 0 for the centre caption id.
    EXPECT_EQ(asked[2].centreCaptionId, 0);
}

// What happens while a box stands open may ask boxes of its own: they come
// after it in the record and take the answers scripted meanwhile, and the
// open box still gives its own answer.
TEST_F(UserDialogsTest, ABoxAskedWhileAnotherStandsOpenTakesTheAnswersScriptedMeanwhile) {
    int nestedAnswer = 0;
    // The callback runs while the first box is open, before its answer is returned. Inside it, the
    // test scripts an answer and asks a box of its own.
    dialogs.ScriptMessage(kMessageLeft, [this, &nestedAnswer] {
        dialogs.ScriptMessage(kMessageCentre);
        nestedAnswer = userDialogs()->ShowMessage(Question(QStringLiteral("meanwhile"), 858));
    });
    // The outer box still gets kMessageLeft, scripted before the callback queued kMessageCentre,
    // so the nested box takes only the answer scripted meanwhile.
    EXPECT_EQ(userDialogs()->ShowMessage(Question(QStringLiteral("open"), 857)), kMessageLeft);
    EXPECT_EQ(nestedAnswer, kMessageCentre);
    const std::vector<MessageRequest> asked = dialogs.messages();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, QStringLiteral("open"));
    EXPECT_EQ(asked[1].text, QStringLiteral("meanwhile"));
    EXPECT_EQ(dialogs.pendingCount(), 0);
}

TEST_F(UserDialogsTest, PasswordPromptTakesScriptedAnswersAndRecordsTheRequest) {
    // Queued in order: first an OK carrying a password, then a cancel.
    dialogs.ScriptPassword(QStringLiteral("geheim"));
    dialogs.ScriptPasswordCancel();

    PasswordRequest fileRequest;
    fileRequest.name = QStringLiteral("/tmp/concert.vtm");
    fileRequest.topLeft = QPoint(10, 20);
    const PasswordAnswer first = userDialogs()->AskPassword(fileRequest);
    // ok() holds for a kPasswordOk result.
    EXPECT_TRUE(first.ok());
    EXPECT_EQ(first.modalResult, kPasswordOk);
    EXPECT_EQ(first.password, QStringLiteral("geheim"));

    PasswordRequest hostRequest;
    // fileMode tells a file password from a host password; it defaults to true, as the first
    // recorded request shows.
    hostRequest.fileMode = false;
    hostRequest.name = QStringLiteral("127.0.0.1");
    const PasswordAnswer second = userDialogs()->AskPassword(hostRequest);
    EXPECT_FALSE(second.ok());
    EXPECT_EQ(second.modalResult, kPasswordCancel);
    EXPECT_TRUE(second.password.isEmpty());

    const std::vector<PasswordRequest> asked = dialogs.passwordRequests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].fileMode);
    EXPECT_EQ(asked[0].topLeft, QPoint(10, 20));
    EXPECT_FALSE(asked[1].fileMode);
    EXPECT_EQ(asked[1].name, QStringLiteral("127.0.0.1"));
}

TEST_F(UserDialogsTest, EmptyQueueAnswersClosedOrCancelAndCountsUnscripted) {
    EXPECT_EQ(userDialogs()->ShowMessage(Question(QStringLiteral("nobody scripted me"), 1)),
              kMessageClosed);
    // A default request is recorded too, and the cancel answer carries an empty password.
    const PasswordAnswer answer = userDialogs()->AskPassword(PasswordRequest{});
    EXPECT_EQ(answer.modalResult, kPasswordCancel);
    EXPECT_TRUE(answer.password.isEmpty());
    EXPECT_EQ(dialogs.unscriptedCount(), 2);
    // Only message boxes go into messages(), so the count is 1 while unscripted counts both calls.
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(UserDialogsTest, InformationPopupIsRecordedWithItsArguments) {
    InfoRequest info;
    info.info = QStringLiteral("The current input setting is mono.");
    info.header = QStringLiteral("Audio Device Setup");
    info.timeoutMs = 15000;
    info.leftCaption = QStringLiteral("Audio Device Setup");
    info.leftAnswer = 1;
    info.rightCaption = QStringLiteral("Close");
    info.rightAnswer = 0;
    userDialogs()->ShowInfo(info);

    const std::vector<InfoRequest> shown = dialogs.infos();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].timeoutMs, 15000);
    EXPECT_EQ(shown[0].leftAnswer, 1);
    EXPECT_EQ(shown[0].rightAnswer, 0);
    // The position was never set, so x keeps its default of -1.
    EXPECT_EQ(shown[0].x, -1);
    EXPECT_EQ(dialogs.unscriptedCount(), 0);  // the popup never answers its caller
}

TEST_F(UserDialogsTest, ScriptingAnImpossibleAnswerIsRefusedAndChangesNothing) {
    dialogs.ScriptMessage(kMessageLeft);
    // None of these values is accepted as a message answer. Each refusal throws and leaves the
    // queue as it was.
    for (int bad : {0, 3, 5, 16, -1}) {
        EXPECT_THROW(dialogs.ScriptMessage(bad), std::invalid_argument) << bad;
    }
    EXPECT_EQ(dialogs.pendingCount(), 1);
    // The earlier valid answer is still first in line after the refusals.
    EXPECT_EQ(userDialogs()->ShowMessage(MessageRequest{}), kMessageLeft);
}

TEST(UserDialogsUnregistered, AnswersClosedAndCancelAndWritesToStderr) {
    // With no service installed, userDialogs() still returns the built-in fallback rather than
    // null.
    SetUserDialogs(nullptr);
    ASSERT_NE(userDialogs(), nullptr);

    // gtest's internal capture collects what the fallback writes to stderr.
    testing::internal::CaptureStderr();
    const int result = userDialogs()->ShowMessage(Question(QStringLiteral("Overwrite the file?"), 5));
    // Aggregate order: fileMode, name, then two further fields given as nullopt and nullptr.
    const PasswordAnswer answer = userDialogs()->AskPassword(PasswordRequest{true, QStringLiteral("x.vtm"), std::nullopt, nullptr});
    const std::string written = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, kMessageClosed);
    EXPECT_EQ(answer.modalResult, kPasswordCancel);
    EXPECT_TRUE(answer.password.isEmpty());
    EXPECT_NE(written.find("Overwrite the file?"), std::string::npos) << written;
    EXPECT_NE(written.find("x.vtm"), std::string::npos) << written;
}

TEST_F(UserDialogsTest, ConcurrentWorkerThreadsAskWithoutBlocking) {
    // 4 threads × 25 questions = 100 answers are queued. Each thread counts its right answers in
    // its own slot of rightAnswers, so the counts need no lock.
    constexpr int kThreads = 4;
    constexpr int kQuestionsEach = 25;
    for (int i = 0; i < kThreads * kQuestionsEach; ++i) {
        dialogs.ScriptMessage(kMessageRight);
    }
    std::vector<int> rightAnswers(kThreads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t, &rightAnswers] {
            for (int i = 0; i < kQuestionsEach; ++i) {
                if (userDialogs()->ShowMessage(MessageRequest{}) == kMessageRight) {
                    ++rightAnswers[t];
                }
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    for (int n : rightAnswers) {
        EXPECT_EQ(n, kQuestionsEach);
    }
    // Every one of the 100 concurrent calls was recorded, none was lost, and none fell back.
    EXPECT_EQ(dialogs.messages().size(), static_cast<size_t>(kThreads * kQuestionsEach));
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
    // The queue is empty now: the next worker gets "closed" instead of hanging.
    int late = 0;
    // Asked from another thread with the queue empty, the call comes back at once as closed
    // instead of waiting for an answer.
    std::thread([&late] { late = userDialogs()->ShowMessage(MessageRequest{}); }).join();
    EXPECT_EQ(late, kMessageClosed);
}

TEST_F(UserDialogsTest, PlatformBoxesAreRecordedAsSuchAndTakeTheSameScriptedAnswers) {
    dialogs.ScriptMessage(kMessageRight);
    MessageRequest request;
    request.text = QStringLiteral("Hardware is malfunctioning.");
    request.header = QStringLiteral("Start ASIO");
    request.icon = MessageIcon::Error;
    EXPECT_EQ(userDialogs()->ShowPlatformMessage(request), kMessageRight);
    // The platform box takes from the same queue as the own boxes. Only one answer was scripted,
    // so this call and the own box after it both get closed.
    EXPECT_EQ(userDialogs()->ShowPlatformMessage(request), kMessageClosed);
    EXPECT_EQ(userDialogs()->ShowMessage(Question(QStringLiteral("own"), 5)), kMessageClosed);

    const std::vector<MessageRequest> asked = dialogs.messages();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, MessageKind::Platform) << "whatever the caller left in kind";
    EXPECT_EQ(asked[0].icon, MessageIcon::Error);
    EXPECT_EQ(asked[0].header, QStringLiteral("Start ASIO"));
    // An own box is recorded with kind Own and no icon.
    EXPECT_EQ(asked[2].kind, MessageKind::Own);
    EXPECT_EQ(asked[2].icon, MessageIcon::None);
    // Two calls fell back: the second platform box and the own box.
    EXPECT_EQ(dialogs.unscriptedCount(), 2);
}

// A service that leaves the platform box to the common implementation, as
// the GUI's does.
class OwnBoxesOnly : public UserDialogs {
public:
    // Only the own boxes are overridden; ShowPlatformMessage comes from the UserDialogs base
    // class.
    int ShowMessage(const MessageRequest&) override { return kMessageRight; }
    void ShowInfo(const InfoRequest&) override {}
    PasswordAnswer AskPassword(const PasswordRequest&) override { return {}; }
    SaveFileAnswer AskSaveFile(const SaveFileRequest&) override { return {}; }
    SaveFileAnswer AskOpenFile(const OpenFileRequest&) override { return {}; }
};

TEST(UserDialogsPlatformBox, WithoutAWindowSystemItIsRefusedNotBlockedOn) {
    MessageRequest request;
    request.text = QStringLiteral("Input parameter invalid.");
    request.header = QStringLiteral("Create Buffers");
    request.icon = MessageIcon::Error;

    OwnBoxesOnly gui;
    testing::internal::CaptureStderr();
    // The base implementation returns closed under the test without blocking, and writes the text
    // to stderr.
    const int common = gui.ShowPlatformMessage(request);
    SetUserDialogs(nullptr);
    // The fallback service does the same, so the text should appear twice in the captured output.
    const int unattended = userDialogs()->ShowPlatformMessage(request);
    const std::string written = testing::internal::GetCapturedStderr();

    EXPECT_EQ(common, kMessageClosed);
    EXPECT_EQ(unattended, kMessageClosed);
    // Counts the occurrences of the text; each search resumes one character past the last match.
    size_t lines = 0;
    for (size_t at = written.find("Input parameter invalid."); at != std::string::npos;
         at = written.find("Input parameter invalid.", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << written;
}

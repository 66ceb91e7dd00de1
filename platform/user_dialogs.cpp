#include "platform/user_dialogs.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

// Converts to the local 8-bit encoding and flushes at once, so the line reaches stderr even if the
// process ends right after. No newline is added here; callers put it in the text.
void WriteLine(const QString& text) {
    const QByteArray line = text.toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

// One line per refused request: what kind it was, the answer given in its place, then what was
// asked.
void WriteUnanswered(const char* kind, const char* answer, const QString& what) {
    WriteLine(QStringLiteral("Veltaro: no dialog service, %1 %2: %3\n")
                  .arg(QLatin1String(kind), QLatin1String(answer), what));
}

// Stands in while no GUI is registered, so that a question asked during
// start-up, shut-down or in a headless run is refused instead of lost.
class UnattendedDialogs final : public UserDialogs {
public:
    // Header and text are joined with " | " so that both fit on one stderr line.
    int ShowMessage(const MessageRequest& request) override {
        WriteUnanswered("message box", "closed", request.header + QStringLiteral(" | ") + request.text);
        return kMessageClosed;
    }
    int ShowPlatformMessage(const MessageRequest& request) override {
        WriteUnanswered("platform message box", "closed", request.header + QStringLiteral(" | ") + request.text);
        return kMessageClosed;
    }
    void ShowInfo(const InfoRequest& request) override {
        WriteUnanswered("information popup", "not shown", request.header + QStringLiteral(" | ") + request.info);
    }
    // Cancel comes with an empty password, which matches PasswordAnswer's defaults.
    PasswordAnswer AskPassword(const PasswordRequest& request) override {
        WriteUnanswered("password prompt", "cancelled", request.name);
        return PasswordAnswer{kPasswordCancel, QString()};
    }
    // A default SaveFileAnswer is unconfirmed with an empty path and an empty list, which ok()
    // reports as cancelled.
    SaveFileAnswer AskSaveFile(const SaveFileRequest& request) override {
        WriteUnanswered("save-file prompt", "cancelled", request.title);
        return SaveFileAnswer{};
    }
    SaveFileAnswer AskOpenFile(const OpenFileRequest& request) override {
        WriteUnanswered("open-file prompt", "cancelled", request.title);
        return SaveFileAnswer{};
    }
};

// A static object that lives for the whole program, so the pointer userDialogs() hands out for it
// never dangles.
UnattendedDialogs unattended;
// Null until SetUserDialogs stores an implementation. It is atomic so that any thread may read it
// while the GUI thread sets it.
std::atomic<UserDialogs*> registered{nullptr};

// True only when the application object is a full QApplication (not a core one) and the caller
// runs on that object's thread. With no application object at all, the cast yields null, so the
// answer is false.
bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return qobject_cast<const QApplication*>(app) != nullptr && QThread::currentThread() == app->thread();
}

// Error maps to Critical. None and any unlisted value fall through to NoIcon.
QMessageBox::Icon PlatformIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Exact match against the four results. Combinations such as 3 are refused even though each result
// is a single bit.
bool IsMessageResult(int result) {
    return result == kMessageClosed || result == kMessageLeft || result == kMessageRight ||
           result == kMessageCentre;
}

}  // namespace

// The acquire load pairs with the release store in SetUserDialogs, so an implementation fully
// built before it was registered is seen fully built.
UserDialogs* userDialogs() {
    UserDialogs* dialogs = registered.load(std::memory_order_acquire);
    return dialogs != nullptr ? dialogs : &unattended;
}

// Stores the raw pointer without taking ownership, so the object must outlive its registration.
void SetUserDialogs(UserDialogs* dialogs) { registered.store(dialogs, std::memory_order_release); }

// A platform box asked for without a caption gets the system's own, in the
// desktop's language rather than the program's: the program's texts may not be
// there yet.
namespace {
// For example, an empty header on a desktop set to German gives "Fehler"; an empty header in any
// other language gives "Error"; a non-empty header is used unchanged.
QString CaptionOrSystemDefault(const QString& header) {
    if (!header.isEmpty()) return header;
    return QLocale::system().language() == QLocale::German ? QStringLiteral("Fehler") : QStringLiteral("Error");
}
}  // namespace

int UserDialogs::ShowPlatformMessage(const MessageRequest& request) {
    if (!OnGuiThread()) {
        // A worker blocked on the GUI thread could deadlock a stop that waits for it.
        WriteLine(QStringLiteral("Veltaro: platform message box outside the GUI thread closed: %1 | %2\n")
                      .arg(request.header, request.text));
        return kMessageClosed;
    }
    // The box has only an OK button. exec() returning OK maps to kMessageRight, and any other
    // result maps to kMessageClosed.
    QMessageBox box(PlatformIcon(request.icon), CaptionOrSystemDefault(request.header), request.text, QMessageBox::Ok);
    // The box has no owner, so application modality is what blocks every window of the program,
    // not just one of them.
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Ok ? kMessageRight : kMessageClosed;
}

void ScriptedDialogs::ScriptMessage(int result) { ScriptMessage(result, nullptr); }

void ScriptedDialogs::ScriptMessage(int result, std::function<void()> whileOpen) {
    // Checked before taking the lock, so a bad value such as 3 throws without queueing anything.
    if (!IsMessageResult(result)) {
        throw std::invalid_argument("a message box answers 1, 2, 4 or 8, not " + std::to_string(result));
    }
    std::lock_guard<std::mutex> guard(lock_);
    messageAnswers_.push_back(MessageAnswer{result, std::move(whileOpen)});
}

void ScriptedDialogs::ScriptPassword(const QString& password) {
    std::lock_guard<std::mutex> guard(lock_);
    passwordAnswers_.push_back(PasswordAnswer{kPasswordOk, password});
}

void ScriptedDialogs::ScriptPasswordCancel() {
    std::lock_guard<std::mutex> guard(lock_);
    passwordAnswers_.push_back(PasswordAnswer{kPasswordCancel, QString()});
}

void ScriptedDialogs::ScriptSaveFile(const QString& path) {
    std::lock_guard<std::mutex> guard(lock_);
    // A scripted save answer is confirmed, and its path is also the single entry of paths.
    saveFileAnswers_.push_back(SaveFileAnswer{true, path, {path}});
}

void ScriptedDialogs::ScriptSaveFileCancel() {
    std::lock_guard<std::mutex> guard(lock_);
    saveFileAnswers_.push_back(SaveFileAnswer{});
}

// The request is recorded before the queue is looked at, so unscripted boxes also appear in
// messages(). Answers are taken first-in, first-out.
int ScriptedDialogs::ShowMessage(const MessageRequest& request) {
    MessageAnswer answer;
    {
        std::lock_guard<std::mutex> guard(lock_);
        messages_.push_back(request);
        if (messageAnswers_.empty()) {
            ++unscripted_;
            return kMessageClosed;
        }
        // The answer is taken and popped under the lock, so two threads asking at once never get
        // the same answer.
        answer = std::move(messageAnswers_.front());
        messageAnswers_.pop_front();
    }
    // Unlocked: what happens meanwhile may ask and script boxes of its own.
    if (answer.whileOpen) answer.whileOpen();
    return answer.result;
}

// Copies the request only to mark its kind as Platform. Because both kinds share one queue,
// scripted answers are used in the order the boxes are asked, whatever their kind.
int ScriptedDialogs::ShowPlatformMessage(const MessageRequest& request) {
    MessageRequest platformRequest = request;
    platformRequest.kind = MessageKind::Platform;
    return ShowMessage(platformRequest);
}

// Recorded only: an info popup takes no answer and is never counted as unscripted.
void ScriptedDialogs::ShowInfo(const InfoRequest& request) {
    std::lock_guard<std::mutex> guard(lock_);
    infos_.push_back(request);
}

// There is no callback here, unlike ShowMessage, so the whole call stays under the lock.
PasswordAnswer ScriptedDialogs::AskPassword(const PasswordRequest& request) {
    std::lock_guard<std::mutex> guard(lock_);
    passwords_.push_back(request);
    if (passwordAnswers_.empty()) {
        ++unscripted_;
        return PasswordAnswer{kPasswordCancel, QString()};
    }
    PasswordAnswer answer = passwordAnswers_.front();
    passwordAnswers_.pop_front();
    return answer;
}

SaveFileAnswer ScriptedDialogs::AskSaveFile(const SaveFileRequest& request) {
    std::lock_guard<std::mutex> guard(lock_);
    saveFiles_.push_back(request);
    if (saveFileAnswers_.empty()) {
        ++unscripted_;
        return SaveFileAnswer{};
    }
    SaveFileAnswer answer = saveFileAnswers_.front();
    saveFileAnswers_.pop_front();
    return answer;
}

// Uses its own queue, separate from save-file answers, although both have the same answer type.
SaveFileAnswer ScriptedDialogs::AskOpenFile(const OpenFileRequest& request) {
    std::lock_guard<std::mutex> guard(lock_);
    openFiles_.push_back(request);
    if (openFileAnswers_.empty()) {
        ++unscripted_;
        return SaveFileAnswer{};
    }
    SaveFileAnswer answer = openFileAnswers_.front();
    openFileAnswers_.pop_front();
    return answer;
}

void ScriptedDialogs::ScriptOpenFile(const QString& path) {
    std::lock_guard<std::mutex> guard(lock_);
    openFileAnswers_.push_back(SaveFileAnswer{true, path, {path}});
}

void ScriptedDialogs::ScriptOpenFiles(const QStringList& paths) {
    std::lock_guard<std::mutex> guard(lock_);
    // An empty list queues an unconfirmed answer, the same as a cancel; value(0) then gives an
    // empty path rather than failing. For example, {"a","b"} gives a confirmed answer with path
    // "a" and both entries in paths.
    openFileAnswers_.push_back(SaveFileAnswer{!paths.isEmpty(), paths.value(0), paths});
}

void ScriptedDialogs::ScriptOpenFileCancel() {
    std::lock_guard<std::mutex> guard(lock_);
    openFileAnswers_.push_back(SaveFileAnswer{});
}

// Like the other getters, returns a copy taken under the lock, so the test can read it while other
// threads keep asking.
std::vector<OpenFileRequest> ScriptedDialogs::openFileRequests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return openFiles_;
}

std::vector<MessageRequest> ScriptedDialogs::messages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
}

std::vector<InfoRequest> ScriptedDialogs::infos() const {
    std::lock_guard<std::mutex> guard(lock_);
    return infos_;
}

std::vector<PasswordRequest> ScriptedDialogs::passwordRequests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return passwords_;
}

std::vector<SaveFileRequest> ScriptedDialogs::saveFileRequests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return saveFiles_;
}

int ScriptedDialogs::unscriptedCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return unscripted_;
}

// Sums all four answer queues. A count of 0 at the end of a test means every scripted answer was
// used.
int ScriptedDialogs::pendingCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(messageAnswers_.size() + passwordAnswers_.size() + saveFileAnswers_.size() +
                            openFileAnswers_.size());
}

}  // namespace platform

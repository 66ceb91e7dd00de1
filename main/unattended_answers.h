#pragma once
// Answers in place of a person who is not there: during an automatic start
// nobody sits at the machine, and at the end of the session nobody may be
// kept waiting. While it stands in, every message box and file or password
// prompt of the GUI thread is answered "closed" or "cancelled" at once and
// its text handed to the window, which tells it as an event and writes it to
// the log (stderr); information popups, which wait for nobody, still show.
// Questions from other threads go to the dialogs it stands in for, as before.
#include <QString>

#include <functional>

#include "platform/user_dialogs.h"

class TUnattendedAnswers : public platform::UserDialogs {
public:
    // told gets each question's text (header and text in one line).
    explicit TUnattendedAnswers(std::function<void(const QString&)> told);
    ~TUnattendedAnswers() override;
    TUnattendedAnswers(const TUnattendedAnswers&) = delete;
    TUnattendedAnswers& operator=(const TUnattendedAnswers&) = delete;

    // Takes over from the registered dialogs; End gives them back. Both may
    // be called again; the destructor ends.
    void Begin();
    void End();
    bool Standing() const { return previous_ != nullptr; }
    // From now on information popups of the GUI thread are told as well:
    // once the window is gone, none would have a window to stand by or
    // anybody to close it. Not standing yet, it stands in for those alone
    // and leaves every question to the dialogs (until Begin).
    void TellPopups();

    int ShowMessage(const platform::MessageRequest& request) override;
    void ShowInfo(const platform::InfoRequest& request) override;
    platform::PasswordAnswer AskPassword(const platform::PasswordRequest& request) override;
    platform::SaveFileAnswer AskSaveFile(const platform::SaveFileRequest& request) override;
    platform::SaveFileAnswer AskOpenFile(const platform::OpenFileRequest& request) override;

private:
    bool OnGuiThread() const;
    // The dialogs a request goes to instead of being answered here.
    platform::UserDialogs* AskedInstead() const;
    void Tell(const QString& what);

    std::function<void(const QString&)> told_;
    platform::UserDialogs* previous_ = nullptr;
    bool popupsTold_ = false;
    bool popupsOnly_ = false;
};

// Ends every modal window now open (message boxes, prompts, dialogs) as if
// it were cancelled, so that the code waiting for it goes on.
void CancelOpenModalWindows();

// One line on stderr, where the service manager's journal keeps it.
void LogLine(const QString& text);

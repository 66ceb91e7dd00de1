/*
 * Answers the program's dialog requests with Qt: message boxes, information popups, password
 * prompts and file dialogs. Each entry point first checks that it runs on the application object's
 * thread. From any other thread, a request is refused with one line on stderr and a cancelled or
 * closed answer, except the information popup, which is queued to the GUI thread instead. The
 * password prompt is a callback that SetPasswordPrompt must install before AskPassword can show
 * anything.
 */
#include "ui_kit/gui_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QStringList>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <exception>

#include "ui_kit/info_window.h"
#include "ui_kit/message_box.h"

namespace {

// False also while no application object exists, so every dialog is refused then.
bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The line is flushed at once so it reaches stderr even if the program ends right after the
// refusal.
void Refuse(const char* what, const char* answer, const QString& detail) {
    const QByteArray line = QStringLiteral("Veltaro: %1 %2: %3\n")
                                .arg(QLatin1String(what), QLatin1String(answer), detail)
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

// An exception from building or showing the popup ends here as a stderr line, so it never leaves
// the queued call or the caller.
void ShowInfoNow(const platform::InfoRequest& r) {
    try {
        ShowInfoPopup(r.x, r.y, r.info, r.header, r.timeoutMs, r.leftCaption, r.leftAnswer, r.rightCaption,
                      r.rightAnswer, r.restAnswer, r.maxWidth, r.place);
    } catch (const std::exception& e) {
        Refuse("information popup", "not shown", QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace

int GuiDialogs::ShowMessage(const platform::MessageRequest& request) {
    if (!OnGuiThread()) {
        // Header and text are joined with " | " so the lost message can still be read from stderr.
        Refuse("message box outside the GUI thread", "closed", request.header + QStringLiteral(" | ") + request.text);
        return platform::kMessageClosed;
    }
    return ShowTMessage(request.text, request.header, request.leftCaption, request.centreCaption,
                        request.rightCaption, request.owner);
}

void GuiDialogs::ShowInfo(const platform::InfoRequest& request) {
    if (OnGuiThread()) {
        ShowInfoNow(request);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue the popup on.
    if (app == nullptr) {
        Refuse("information popup without an application", "not shown", request.header);
        return;
    }
    // Whoever answers for the user when it comes to be shown decides: by
    // then the program may be ending, with nobody there to read it.
    QMetaObject::invokeMethod(
        app, [request] { platform::userDialogs()->ShowInfo(request); }, Qt::QueuedConnection);
}

// The missing prompt is checked before the thread, so a program without one logs that cause from
// any thread.
platform::PasswordAnswer GuiDialogs::AskPassword(const platform::PasswordRequest& request) {
    if (!prompt_) {
        Refuse("no password prompt is installed, password prompt", "cancelled", request.name);
        return platform::PasswordAnswer{platform::kPasswordCancel, QString()};
    }
    if (!OnGuiThread()) {
        Refuse("password prompt outside the GUI thread", "cancelled", request.name);
        return platform::PasswordAnswer{platform::kPasswordCancel, QString()};
    }
    return prompt_(request);
}

void GuiDialogs::SetPasswordPrompt(PasswordPrompt prompt) { prompt_ = std::move(prompt); }

namespace {

// "Caption|*.ext|Other|*.o" as the program writes filters, in Qt's
// "Caption (*.ext);;Other (*.o)" form.
QString QtNameFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in caption/pattern pairs, and a trailing caption without a pattern is
    // dropped. Semicolons between patterns become spaces, so "Text|*.txt;*.log" gives "Text (*.txt
    // *.log)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        filters << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace

platform::SaveFileAnswer GuiDialogs::AskSaveFile(const platform::SaveFileRequest& request) {
    if (!OnGuiThread()) {
        Refuse("save-file prompt outside the GUI thread", "cancelled", request.title);
        return platform::SaveFileAnswer{};
    }
    QFileDialog dialog(request.owner, request.title, request.startFolder, QtNameFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultExtension);
    // The overwrite question is asked only when the request wants it; Qt's option works the other
    // way round.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    // A cancelled dialog, or one accepted with nothing selected, gives the default-constructed
    // answer.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return platform::SaveFileAnswer{};
    // The first selected file is the answer's name, and the whole selection travels with it.
    return platform::SaveFileAnswer{true, dialog.selectedFiles().constFirst(), dialog.selectedFiles()};
}

// An open request is answered with the same answer type as a save request.
platform::SaveFileAnswer GuiDialogs::AskOpenFile(const platform::OpenFileRequest& request) {
    if (!OnGuiThread()) {
        Refuse("open-file prompt outside the GUI thread", "cancelled", request.title);
        return platform::SaveFileAnswer{};
    }
    QFileDialog dialog(request.owner, request.title, request.startFolder, QtNameFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // several wins over mustExist; with neither set, a name that does not exist yet may be chosen.
    dialog.setFileMode(request.several     ? QFileDialog::ExistingFiles
                       : request.mustExist ? QFileDialog::ExistingFile
                                           : QFileDialog::AnyFile);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return platform::SaveFileAnswer{};
    return platform::SaveFileAnswer{true, dialog.selectedFiles().constFirst(), dialog.selectedFiles()};
}

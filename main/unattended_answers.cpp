/*
 * Stands in as the registered platform::UserDialogs so that prompts get answered at once. Begin
 * saves the registered dialogs and installs this object; End puts them back. TellPopups
 * additionally lets information popups on the GUI thread be told; if nothing stands in yet, it
 * starts standing for popups alone. Each request either goes to the saved dialogs, through
 * AskedInstead, or is turned into one line, passed to the callback, and given the closed or empty
 * answer.
 */
#include "main/unattended_answers.h"
#include "ui_kit/text_table.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace {

QString OneLine(const QString& header, QString text) {
    // "\r\n" is replaced before '\n', so a CRLF becomes one space and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return header.isEmpty() ? text : header + QStringLiteral(": ") + text;
}

}  // namespace

TUnattendedAnswers::TUnattendedAnswers(std::function<void(const QString&)> told) : told_(std::move(told)) {}

TUnattendedAnswers::~TUnattendedAnswers() { End(); }

void TUnattendedAnswers::Begin() {
    popupsOnly_ = false;
    if (previous_ != nullptr) return;
    previous_ = platform::userDialogs();
    platform::SetUserDialogs(this);
}

void TUnattendedAnswers::End() {
    if (previous_ == nullptr) return;
    // Another service registered after this one keeps its place.
    if (platform::userDialogs() == this) platform::SetUserDialogs(previous_);
    previous_ = nullptr;
    popupsOnly_ = false;
}

void TUnattendedAnswers::TellPopups() {
    popupsTold_ = true;
    // When already standing, only the flag changes.
    if (previous_ != nullptr) return;
    Begin();
    popupsOnly_ = true;
}

platform::UserDialogs* TUnattendedAnswers::AskedInstead() const {
    // previous_ may be null here. The callers then answer the request themselves.
    return (!OnGuiThread() || popupsOnly_) ? previous_ : nullptr;
}

bool TUnattendedAnswers::OnGuiThread() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void TUnattendedAnswers::Tell(const QString& what) {
    if (told_) told_(what);
}

int TUnattendedAnswers::ShowMessage(const platform::MessageRequest& request) {
    if (platform::UserDialogs* asked = AskedInstead()) return asked->ShowMessage(request);
    // Off the GUI thread, when there are no dialogs to pass it to, the message is closed without
    // being told.
    if (!OnGuiThread()) return platform::kMessageClosed;
    Tell(OneLine(request.header, request.text));
    return platform::kMessageClosed;
}

void TUnattendedAnswers::ShowInfo(const platform::InfoRequest& request) {
    if (popupsTold_ && OnGuiThread()) {
        Tell(OneLine(request.header, request.info));
        return;
    }
    if (previous_ != nullptr) previous_->ShowInfo(request);
}

platform::PasswordAnswer TUnattendedAnswers::AskPassword(const platform::PasswordRequest& request) {
    if (platform::UserDialogs* asked = AskedInstead()) return asked->AskPassword(request);
    Tell(GetLangText(1595).arg(request.name));
    return platform::PasswordAnswer{};
}

platform::SaveFileAnswer TUnattendedAnswers::AskSaveFile(const platform::SaveFileRequest& request) {
    if (platform::UserDialogs* asked = AskedInstead()) return asked->AskSaveFile(request);
    Tell(GetLangText(1596).arg(request.title));
    return platform::SaveFileAnswer{};
}

platform::SaveFileAnswer TUnattendedAnswers::AskOpenFile(const platform::OpenFileRequest& request) {
    if (platform::UserDialogs* asked = AskedInstead()) return asked->AskOpenFile(request);
    Tell(GetLangText(1597).arg(request.title));
    return platform::SaveFileAnswer{};
}

void CancelOpenModalWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isModal()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            // reject makes a running exec() return as cancelled; other modal widgets are simply
            // closed.
            dialog->reject();
        } else {
            widget->close();
        }
    }
}

void LogLine(const QString& text) {
    const QByteArray line = (QStringLiteral("veltaro: ") + text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    // Flushed at once, so the line is not lost if the process ends.
    std::fflush(stderr);
}

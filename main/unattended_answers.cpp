#include "main/unattended_answers.h"
#include "ui_kit/text_table.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QWidget>

#include <cstdio>

TUnattendedAnswers::TUnattendedAnswers(std::function<void(const QString&)> told) : told_(std::move(told)) {}

TUnattendedAnswers::~TUnattendedAnswers() { End(); }

void TUnattendedAnswers::Begin() {
    if (previous_ != nullptr) return;
    previous_ = platform::userDialogs();
    platform::SetUserDialogs(this);
}

void TUnattendedAnswers::End() {
    if (previous_ == nullptr) return;
    // Another service registered after this one keeps its place.
    if (platform::userDialogs() == this) platform::SetUserDialogs(previous_);
    previous_ = nullptr;
}

bool TUnattendedAnswers::OnGuiThread() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void TUnattendedAnswers::Tell(const QString& what) {
    if (told_) told_(what);
}

int TUnattendedAnswers::ShowMessage(const platform::MessageRequest& request) {
    if (!OnGuiThread()) return previous_ != nullptr ? previous_->ShowMessage(request) : platform::kMessageClosed;
    QString text = request.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Tell(request.header.isEmpty() ? text : request.header + QStringLiteral(": ") + text);
    return platform::kMessageClosed;
}

void TUnattendedAnswers::ShowInfo(const platform::InfoRequest& request) {
    if (previous_ != nullptr) previous_->ShowInfo(request);
}

platform::PasswordAnswer TUnattendedAnswers::AskPassword(const platform::PasswordRequest& request) {
    if (!OnGuiThread() && previous_ != nullptr) return previous_->AskPassword(request);
    Tell(GetLangText(1595).arg(request.name));
    return platform::PasswordAnswer{};
}

platform::SaveFileAnswer TUnattendedAnswers::AskSaveFile(const platform::SaveFileRequest& request) {
    if (!OnGuiThread() && previous_ != nullptr) return previous_->AskSaveFile(request);
    Tell(GetLangText(1596).arg(request.title));
    return platform::SaveFileAnswer{};
}

platform::SaveFileAnswer TUnattendedAnswers::AskOpenFile(const platform::OpenFileRequest& request) {
    if (!OnGuiThread() && previous_ != nullptr) return previous_->AskOpenFile(request);
    Tell(GetLangText(1597).arg(request.title));
    return platform::SaveFileAnswer{};
}

void CancelOpenModalWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isModal()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            dialog->reject();
        } else {
            widget->close();
        }
    }
}

void LogLine(const QString& text) {
    const QByteArray line = (QStringLiteral("veltaro: ") + text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

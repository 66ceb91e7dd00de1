/*
 * Uploads a file by SFTP through a transfer dialog, using connection settings that a TSFTPManager
 * loads from the program key at construction and that SaveSettings writes back. The constructor
 * publishes the manager through sftpManager and registers this service unless another is already
 * registered. The destructor undoes both. UploadBySFTP checks the file and the setup, runs the
 * dialog through run_, and shows a timed notice only on success.
 */
#include "main/sftp_upload_service.h"

#include <QFileInfo>

#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "remote/sftp_transfer.h"
#include "reports/sftp_manager.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/message_box.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int32_t kTextUploadHeader = 1251;
constexpr int32_t kTextUploaded = 1253;
constexpr int32_t kUploadNoticeMs = 10000;

}  // namespace

TSftpUploadService::TSftpUploadService(QWidget* owner, RunTransfer run)
    : owner_(owner), run_(std::move(run)), manager_(std::make_unique<TSFTPManager>()) {
    // Without a given runner the dialog runs modally through exec; a caller may pass its own
    // runner to get a result without showing it.
    if (!run_) run_ = [](TSFTPTransfer& dialog) { return dialog.exec(); };
    platform::Registry reg;
    manager_->LoadFromReg(reg.OpenKeyReadOnly(kSettingsKey) ? &reg : nullptr);
    sftpManager.store(manager_.get());
    // A stand-in registered before the program started (a test's) stays.
    if (sftpServices() == nullptr) RegisterSftpServices(this);
}

TSftpUploadService::~TSftpUploadService() {
    // The registration is cleared only when it is this object's, so a service registered earlier
    // stays.
    if (sftpServices() == this) RegisterSftpServices(nullptr);
    sftpManager.store(nullptr);
}

void TSftpUploadService::SaveSettings() {
    platform::Registry reg;
    if (reg.OpenKey(kSettingsKey, true)) manager_->SaveToReg(&reg);
}

bool TSftpUploadService::AutoTransferOn() { return manager_->GetAutoTrans(); }

bool TSftpUploadService::UploadBySFTP(const QString& file) {
    if (!QFileInfo(file).isFile()) return false;
    if (!manager_->IsSetUp()) {
        AskMessage(SftpNotSetUpText(), 0, kTextUploadHeader, 0, 0, kTextOkay, owner_);
        return false;
    }
    int result = 0;
    {
        TSFTPTransfer dialog(owner_);
        dialog.SetFileName(file);
        // The dialog is scoped so it is destroyed before any notice appears.
        result = run_(dialog);
    }
    // Any result other than kUploadSucceeded returns false without a notice.
    if (result != kUploadSucceeded) return false;
    platform::InfoRequest notice;
    notice.header = GetLangText(kTextUploadHeader);
    notice.info = FillTextArguments(GetLangText(kTextUploaded), {QFileInfo(file).fileName(), manager_->GetFullSFTPPath()});
    notice.rightCaption = GetLangText(kTextClose);
    notice.rightAnswer = 0;  // as the close icon: the main window frees the notice
    notice.timeoutMs = kUploadNoticeMs;
    platform::userDialogs()->ShowInfo(notice);
    return true;
}

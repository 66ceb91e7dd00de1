#pragma once
// TSFTPTransfer: the modal window that uploads one measurement file to the
// server of the SFTP settings (`sftpManager`). It starts by itself half a
// second after it is shown, asks for the password when none is stored,
// checks the remote sub-folder, writes the file and shows progress and
// messages. Success closes it with result 1; otherwise it stays open with
// Repeat and Cancel (result 2).
//
// Threads: the window belongs to the GUI thread. A server may stall for the
// client's whole time-out, so the connection and transfer run on a worker
// thread of their own while the window shows that it is busy and Cancel
// stays live; the worker hands its lines, progress and questions to the GUI
// thread and never touches a widget.
#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

#include "remote/running_client.h"

class QTimer;
class TGuiHandOff;
class TPaintBox32;
class TSFTPClient;

inline constexpr int kUploadSucceeded = 1;
inline constexpr int kUploadCancelled = 2;

// That the upload is not set up, and the menu path to where it is, in the
// current language.
QString SftpNotSetUpText();

class TSFTPTransfer : public QDialog {
public:
    // dpi 0 or below: the logical pixels per inch of the owner's screen.
    explicit TSFTPTransfer(QWidget* owner = nullptr, double dpi = 0);
    // Cancels a running attempt and waits for its worker.
    ~TSFTPTransfer() override;

    // The file to upload; its line opens the messages.
    void SetFileName(const QString& path);
    // One upload attempt, run by the start timer and by Repeat: asks for the
    // password when needed and starts the worker; the window closes with
    // result 1 when the worker reports the file arrived.
    void StartUpload();
    // The password prompt in upload mode; true when the user gave one.
    bool AskPassword();
    // The connection and transfer on the calling thread; true when the file
    // arrived. The worker's body.
    bool Upload();
    // Any thread; the line reaches the window on the GUI thread.
    void AddInfoLine(const QString& text);
    // True while an attempt's worker runs.
    bool IsBusy() const { return busy_; }

    void pbRetryClick() { StartUpload(); }
    void pbCancelClick();
    void reject() override { pbCancelClick(); }

    QString Info() const { return myInfo; }
    int32_t Progress() const { return myProgProz; }
    bool WasRun() const { return wasRun; }

    TPaintBox32* pbProgBar = nullptr;
    TPaintBox32* pbTransInfo = nullptr;
    TPaintBox32* pbRetry = nullptr;
    TPaintBox32* pbCancel = nullptr;
    QTimer* tStart = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ScaleForm(double dpi);
    void PaintProgress(TPaintBox32* box);
    void PaintInfo(TPaintBox32* box);
    void ShowProgress(uint64_t transferred, uint64_t total);
    void SetBusy(bool on);
    void UploadEnded(int attempt, bool arrived);

    class TUploadThread;
    std::unique_ptr<TUploadThread> worker_;
    TGuiHandOff* handOff_ = nullptr;  // the worker's way to the window
    QTimer* tBusy = nullptr;
    int busyPhase_ = 0;
    int attempt_ = 0;
    bool busy_ = false;
    TRunningClient running_;

    QString myInfo;
    QString myFileName;
    QString myPwLatch;
    double localSf = 1.0;
    int32_t myProgProz = 0;
    bool wasRun = false;
    bool screenHooked_ = false;
};

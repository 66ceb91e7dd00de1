#pragma once
// A private PulseAudio server for one test: its own runtime folder and
// socket, a null sink, a sine source and a plain null source, nothing of the
// user's. The constructor returns once the server has said that it is up (or
// has failed, with the reason in Reason()); PULSE_SERVER then points at it.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/own_peer.h"
#include "support/test_server_process.h"

class TestPulseServer {
public:
    TestPulseServer() {
        if (!dir_.isValid()) {
            reason_ = QStringLiteral("no temporary folder");
            return;
        }
        socket_ = dir_.filePath(QStringLiteral("native"));
        const std::string dir = dir_.path().toStdString();
        const std::string failure = process_.Start(
            {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--disallow-exit", "--disable-shm=yes",
             "--disallow-module-loading=no", "--use-pid-file=no", "--log-target=stderr", "--log-level=info",
             "-L", "module-native-protocol-unix socket=" + socket_.toStdString() + " auth-anonymous=1",
             "-L", "module-null-sink sink_name=veltaro_sink sink_properties=device.description=Veltaro-Sink",
             "-L", "module-sine-source source_name=veltaro_sine rate=48000 frequency=1000",
             "-L", "module-null-source source_name=veltaro_silence"},
            {"PULSE_RUNTIME_PATH=" + dir, "HOME=" + dir, "XDG_CONFIG_HOME=" + dir});
        if (!failure.empty()) {
            reason_ = QString::fromStdString(failure);
            return;
        }
        if (!process_.WaitUntil([this] { return process_.LogContains("startup complete"); }, std::chrono::seconds(30))) {
            reason_ = QStringLiteral("pulseaudio did not come up: %1").arg(QString::fromStdString(process_.LogTail(600)));
            return;
        }
        setenv("PULSE_SERVER", ("unix:" + socket_.toStdString()).c_str(), 1);
    }

    ~TestPulseServer() {
        unsetenv("PULSE_SERVER");
        process_.Signal(SIGCONT);  // a stopped server would not hear the end
        process_.End(SIGTERM);
    }

    // The server goes away at once, as a crashed one would.
    void Kill() { process_.End(SIGKILL); }
    // The server hangs, as one stuck would: its socket stays open and
    // nothing it was asked is answered, until it goes on.
    void Hang() { process_.Signal(SIGSTOP); }
    void GoOn() { process_.Signal(SIGCONT); }

    bool Ready() const { return reason_.isEmpty(); }
    // Empty once the server runs; else why it does not, for NEED_PEER.
    QString Reason() const { return Ready() ? QString() : QStringLiteral("the test's PulseAudio server did not start: ") + reason_; }
    static bool Missing() { return QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(); }
    // What the server said, for a failed test's message.
    std::string Log() { return process_.LogTail(6000); }

    // Runs pactl against this server; true when it succeeded.
    bool Pactl(const std::string& arguments) const {
        const std::string command = "PULSE_SERVER=unix:" + socket_.toStdString() + " pactl " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // Loads a module with pactl; its index, or -1 when the server refused it.
    int LoadModule(const std::string& arguments) const {
        const std::string command = "PULSE_SERVER=unix:" + socket_.toStdString() + " pactl load-module " + arguments + " 2>/dev/null";
        FILE* out = popen(command.c_str(), "r");
        if (out == nullptr) return -1;
        int index = -1;
        if (std::fscanf(out, "%d", &index) != 1) index = -1;
        return pclose(out) == 0 ? index : -1;
    }

private:
    QTemporaryDir dir_;
    QString socket_;
    QString reason_;
    test_support::TestServerProcess process_;
};

// The program on the real PulseAudio back-end without simulated devices, and
// a server of the test's own for it to reach.
inline std::unique_ptr<TestPulseServer> StartOwnPulseServerOnly() {
    unsetenv("VELTARO_PULSEAUDIO");
    setenv("VELTARO_SIMULATED_AUDIO", "0", 1);
    return std::make_unique<TestPulseServer>();
}

// A test with its own PulseAudio server and no simulated devices; skipped
// where PulseAudio is not installed, failed where its server did not start.
class PulseServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = StartOwnPulseServerOnly();
        NEED_PEER(*server);
    }
    void TearDown() override {
        server.reset();
        unsetenv("VELTARO_SIMULATED_AUDIO");
    }
    std::unique_ptr<TestPulseServer> server;
};

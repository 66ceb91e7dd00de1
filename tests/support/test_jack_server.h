#pragma once
// A private JACK server for one test: jackd with its dummy back-end, no
// real-time scheduling, under a name of its own that JACK_DEFAULT_SERVER
// points at while it lives. Ended by its pid (or killed, as a crash would).
// The constructor returns once a client can connect, or with the reason.
//
// A test machine may be loaded far beyond what a sound server expects: the
// client timeout is long, so that a client that misses cycles is never
// thrown out by the server; missed cycles themselves stay (the tests allow
// for them).
#include <QStandardPaths>
#include <QString>

#include <jack/jack.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/machine_lock.h"
#include "support/own_peer.h"
#include "support/test_server_process.h"

class TestJackServer {
public:
    // realtime: the server and its clients' process threads run under the
    // real-time scheduler (a benchmark's server; tests run without it).
    explicit TestJackServer(int period = 256, int rate = 48000, bool realtime = false) {
        // jackd keeps a dead server's slot in its shared table until a server
        // of the same name starts again, and the table has only eight: the
        // names come from a small set, each held by a lock file while in use.
        if (!TakeName()) {
            reason_ = "no JACK test server name can be locked";
            return;
        }
        // The server dies with the test: a test that crashed would otherwise
        // leave it holding the name, and no later server could start under
        // it. Killed, because a server whose client vanished mid-cycle can
        // hang in its own shutdown.
        args_ = {"setpriv", "--pdeathsig", "KILL", "--", "jackd", realtime ? "--realtime" : "--no-realtime",
                 "-t", "30000", "-n", name_, "-d", "dummy", "-r", std::to_string(rate), "-p", std::to_string(period)};
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        Run();
    }

    ~TestJackServer() {
        GoOn();  // a stopped server would not hear the end
        process_.End(SIGTERM);
        unsetenv("JACK_DEFAULT_SERVER");
    }

    void Kill() { process_.End(SIGKILL); }
    // A killed server comes back under its name, as a user starts it again.
    bool StartAgain() {
        Run();
        return Ready();
    }
    // The server hangs with its socket open (SIGSTOP), or goes on.
    void Hang() { process_.Signal(SIGSTOP); }
    void GoOn() { process_.Signal(SIGCONT); }
    bool Ready() const { return reason_.empty(); }
    // No jackd on this machine (./test --quick installs no peers).
    static bool Missing() { return QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty(); }
    // Empty once the server runs; else why it does not, for NEED_PEER.
    QString Reason() const {
        return reason_.empty() ? QString() : QStringLiteral("the test's JACK server did not start: ") + QString::fromStdString(reason_);
    }
    const std::string& Name() const { return name_; }
    // What the server said, for a failed test's message.
    std::string Log() { return process_.LogTail(); }

private:
    void Run() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            reason_ = process_.Start(args_, {"JACK_NO_AUDIO_RESERVATION=1"});
            if (!reason_.empty()) return;
            if (process_.WaitUntil(ClientCanConnect, std::chrono::seconds(30))) return;
            // A server of this name that died with an earlier test's process
            // is reaped by init, not by us, and until then jackd takes it for
            // one still running. The name's lock is ours, so no live test's
            // server holds it: start again once that one has gone.
            if (!process_.LogContains("already active") || std::chrono::steady_clock::now() > giveUp) break;
            process_.End(SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        reason_ = "jackd did not come up: " + process_.LogTail(600);
    }

    static bool ClientCanConnect() {
        jack_status_t status{};
        jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
        if (probe != nullptr) jack_client_close(probe);
        return probe != nullptr;
    }

    bool TakeName() {
        for (int i = 0; i < 4; ++i)
            if (LockName(i, test_support::MachineLock::Wait::No)) return true;
        // All in use by tests running beside this one: wait for one.
        return LockName(static_cast<int>(getpid() % 4), test_support::MachineLock::Wait::Yes);
    }

    bool LockName(int i, test_support::MachineLock::Wait wait) {
        std::string name = "veltaro_asio_test_" + std::to_string(i);
        test_support::MachineLock lock(name, wait);
        if (!lock.Held()) return false;
        nameLock_ = std::move(lock);
        name_ = std::move(name);
        return true;
    }

    std::string name_;
    std::vector<std::string> args_;
    std::string reason_;
    test_support::MachineLock nameLock_;
    test_support::TestServerProcess process_;
};

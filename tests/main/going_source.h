#pragma once
#include <QString>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "main/main_window_fixture.h"
#include "platform/registry.h"
#include "platform/test_pulse_server.h"
#include "support/process_until.h"
#include "ui_kit/shared_state.h"

namespace test_support {

// The source's endpoint, as the program's settings name it.
inline const QString kGoing = QStringLiteral("pulse:source:veltaro_going");

// A PulseAudio server of the test's own with a sine source of one channel
// that the test unloads, and the program's settings on that source.
class GoingSource {
public:
    explicit GoingSource(int frequency = 440) : frequency_(frequency) {}

    // The server and its source start; Reason() says why not, for NEED_PEER.
    void Start() {
        server_ = StartOwnPulseServerOnly();
        if (!server_->Ready()) reason_ = server_->Reason();
        else if (!Load()) reason_ = QStringLiteral("the test's PulseAudio server did not load the source");
    }
    const QString& Reason() const { return reason_; }
    static bool Missing() { return TestPulseServer::Missing(); }
    void End() {
        server_.reset();
        unsetenv("VELTARO_SIMULATED_AUDIO");
        setenv("VELTARO_PULSEAUDIO", "0", 1);
        wasIn.clear();
        wasOut.clear();
    }
    bool Unload() const { return server_->Pactl("unload-module " + std::to_string(module_)); }
    // The source comes (back) under its name, as a user loads it again.
    bool Load() {
        module_ = server_->LoadModule("module-sine-source source_name=veltaro_going rate=48000 frequency=" +
                                      std::to_string(frequency_));
        return module_ >= 0;
    }
    // The whole server goes, with the source.
    void KillServer() const { server_->Kill(); }
    // The server hangs: its socket open, nothing answered, until it goes on.
    void HangServer() const { server_->Hang(); }
    void ServerGoesOn() const { server_->GoOn(); }
    // The source stays, and the program's stream on it stays open, but it
    // delivers nothing until it is resumed.
    bool Suspend(bool on) const {
        return server_->Pactl(std::string("suspend-source veltaro_going ") + (on ? "1" : "0"));
    }
    static void ChooseIt(platform::Registry& reg) {
        reg.WriteInteger("IOMode", 2);
        reg.WriteString("wasIn", kGoing);
    }

private:
    int frequency_;
    std::unique_ptr<TestPulseServer> server_;
    int module_ = -1;
    QString reason_;
};

// The fixture Base with a going source of the given frequency: started
// before each test, which needs it, and ended after Base.
template <class Base, int Frequency = 440>
class OnAGoingSource : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        source.Start();
        NEED_PEER(source);
    }
    void TearDown() override {
        Base::TearDown();
        source.End();
    }
    // The program measuring the source, calibrated on it.
    void StartCalibratedOnTheSource() {
        this->WriteSettings([](platform::Registry& reg) { GoingSource::ChooseIt(reg); });
        this->StartProgram();
        this->window->show();
        ASSERT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
        ASSERT_EQ(this->window->Fields().IOMode.load(), 2);
        this->CalibrateTheRunningWasapiInput(kOffsetFor94);
        ASSERT_EQ(this->window->StatusID(), 1);
    }

    GoingSource source{Frequency};
};

}  // namespace test_support

// Every code of the notification message on the real main window: the
// table of codes says which the program posts to its main window and which
// the window handles, and a code that is posted and not handled fails. The
// program's sources are read for the codes they post, so that a new post
// cannot bypass the table. Then what two of the handlers do: the ASIO
// driver's rate change really stops the input, and the audio start's code
// derives the calibration status.
#include "main/main_window.h"

#include "measuring_window_fixture.h"
#include "support/program_sources.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "audio/audio_start_stop.h"
#include "platform/asio_driver.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"

namespace {

using test_support::MeasuringWindowConcurrent;
using test_support::ProcessUntil;

struct TableCode {
    uintptr_t code;
    bool posted;   // the program posts (or sends) it to its main window
    bool handled;  // the main window has a handler for it
    const char* what;
};

// The notification codes of the main window, each with who posts it and
// what its handler does.
constexpr TableCode kCodeTable[] = {
    {0, false, false, "nobody posts it; would restart the graph timer"},
    {2, true, true, "graph redraw"},
    {3, true, true, "ASIO sample-rate change: stop the audio input"},
    {4, true, true, "level over the bring-to-front limit"},
    {5, true, true, "VU display clipping: bring to front"},
    {8, true, true, "input assignment"},
    {11, true, true, "maxima text"},
    {14, true, true, "clock tick"},
    {15, true, true, "calibration status"},
    {16, true, true, "VU display repaint"},
    {17, true, true, "audio device failure"},
    {18, true, true, "test-signal state"},
    {19, true, true, "test-signal level"},
    {20, true, true, "open the named file in the viewer"},
    {21, true, true, "information-window answer"},
    {22, true, true, "report viewer closing"},
    {25, true, true, "VU layout"},
    {26, true, true, "new event data"},
    {27, true, true, "audio start: calibration status"},
    {28, true, true, "remarks editor cancelled"},
    {29, true, true, "remarks editor OK"},
    {31, true, true, "sound-card label"},
    {32, true, true, "peak display click"},
    {40, true, false, "preset file named on the command line: left alone"},
    {42, true, true, "block protocol lines"},
    {43, false, false, "nobody posts it; would restart the ioWatch timer"},
    {45, true, true, "current values"},
    {46, true, true, "new maximum peak"},
    {47, true, true, "store save records"},
    {48, true, true, "new Leq maxima"},
    {49, true, true, "block closed or next block time"},
    {50, true, true, "event-message list repaint"},
    {51, true, true, "graph panel repaint (cursor, mouse)"},
    {52, true, true, "planned duration reached"},
    {53, true, true, "web session start and end: the web-server lines"},
    {54, true, true, "Leq limit event"},
    {55, true, true, "peak state"},
    {56, true, true, "short-term Leq state"},
    {57, true, true, "Leq state"},
    {70, false, false, "measurement start and idle menus: left alone"},
    {71, true, true, "language"},
    {72, true, true, "worker failure"},
    {74, true, true, "recorder ended"},
    {256, true, true, "graph redraw finished"},
    {257, true, true, "force value redraw"},
    {258, true, true, "periodic crash backup"},
    {259, true, true, "WASAPI session event"},
    {264, true, true, "calibration wizard state"},
    {265, true, true, "calibration remote state"},
    {293, true, true, "location texts done"},
    {294, true, true, "open the remarks editor"},
    {295, true, true, "end-of-measurement dialog done"},
    {296, true, true, "verification after the measurement"},
    {297, true, true, "calibration-log remark editor done"},
    {298, true, true, "calibration-log table closed"},
    {301, true, true, "correction remote state"},
    {321, false, false, "options dialog destroyed: left alone"},
    {322, true, true, "display element chosen"},
    {323, true, true, "status line repaint"},
    {512, true, true, "Art-Net switch"},
    {513, true, true, "Art-Net setup mode"},
};

// The codes posted to the main window that no case handles, on purpose.
constexpr uintptr_t kLeftAlone[] = {40, 70, 321};

const TableCode* RowOf(uintptr_t code) {
    const auto* row = std::find_if(std::begin(kCodeTable), std::end(kCodeTable),
                                   [code](const TableCode& r) { return r.code == code; });
    return row == std::end(kCodeTable) ? nullptr : row;
}

using test_support::ProgramSources;

// The codes of the notification message by their names.
std::map<QString, uintptr_t> NotifyCodeNames(const QString& header) {
    std::map<QString, uintptr_t> names;
    static const QRegularExpression entry(QStringLiteral(R"(\b(kNotify\w+)\s*=\s*(\d+)\s*,)"));
    for (const auto& m : entry.globalMatch(header)) names[m.captured(1)] = m.captured(2).toULong();
    return names;
}

// The value of a constant defined in text or in a header of the program that
// text includes.
std::optional<uintptr_t> ConstantValue(const QString& constant, const QString& text,
                                       const std::map<QString, QString>& sources) {
    const QRegularExpression definition(
        QStringLiteral(R"(constexpr\s+[\w:]+\s+%1\s*=\s*(\d+)\s*;)").arg(QRegularExpression::escape(constant)));
    if (const QRegularExpressionMatch value = definition.match(text); value.hasMatch()) {
        return value.captured(1).toULong();
    }
    static const QRegularExpression include(QStringLiteral(R"re(#include\s+"([^"]+)")re"));
    for (const auto& included : include.globalMatch(text)) {
        const auto header = sources.find(included.captured(1));
        if (header == sources.end()) continue;
        if (const QRegularExpressionMatch value = definition.match(header->second); value.hasMatch()) {
            return value.captured(1).toULong();
        }
    }
    return std::nullopt;
}

// Where each code is posted to the main window: a name of the notification
// codes anywhere but in a handler's registration, and a constant of a file's
// own or of a header it includes, passed first to a post or send (the calls
// that take a window first are left out: those post to the wizards).
std::map<uintptr_t, std::set<QString>> PostedCodes(std::string& unresolved) {
    const std::map<QString, QString> sources = ProgramSources();
    const QString header = QStringLiteral("ui_kit/notifications.h");
    EXPECT_TRUE(sources.count(header)) << "the sources are not at " VELTARO_SOURCE_DIR;
    if (!sources.count(header)) return {};
    const std::map<QString, uintptr_t> names = NotifyCodeNames(sources.at(header));
    EXPECT_GT(names.size(), 40u);
    static const QRegularExpression registration(QStringLiteral(R"(dispatch_\s*\.\s*Add\w*\s*\(\s*k\w+)"));
    static const QRegularExpression name(QStringLiteral(R"(\bkNotify\w+\b)"));
    static const QRegularExpression toMain(
        QStringLiteral(R"(\b(?:PostMainNotify|PostMainNotifyAlways|PostToMain|SendToMain|Post|Send)\s*\(\s*(k\w+))"));
    std::map<uintptr_t, std::set<QString>> posted;
    for (const auto& [path, original] : sources) {
        if (path == header) continue;
        QString text = original;
        text.remove(registration);
        for (const auto& m : name.globalMatch(text)) {
            if (const auto known = names.find(m.captured(0)); known != names.end()) posted[known->second].insert(path);
        }
        for (const auto& m : toMain.globalMatch(text)) {
            const QString constant = m.captured(1);
            if (names.count(constant)) continue;
            if (const std::optional<uintptr_t> value = ConstantValue(constant, text, sources)) posted[*value].insert(path);
            else unresolved += (path + QStringLiteral(": ") + constant + QLatin1Char('\n')).toStdString();
        }
    }
    return posted;
}

// The sources say which codes are posted, the table says what each is, the
// window says which it handles: a posted code must be a row of the table and
// have a handler, unless the table leaves it alone.
TEST_F(MeasuringWindowConcurrent, EveryPostedCodeIsInTheTableAndHasAHandler) {
    std::string unresolved;
    const std::map<uintptr_t, std::set<QString>> posted = PostedCodes(unresolved);
    EXPECT_TRUE(unresolved.empty()) << "codes posted to the main window whose value is not found:\n" << unresolved;
    // Sure that the reading finds the posts: the calculation's, a wizard's own constant, the rate change's.
    for (uintptr_t code : {47u, 264u, 293u, 3u}) EXPECT_TRUE(posted.count(code)) << code;
    for (const auto& [code, files] : posted) {
        const TableCode* row = RowOf(code);
        const QStringList where(files.begin(), files.end());
        ASSERT_NE(row, nullptr) << "code " << code << " is posted (" << where.join(", ").toStdString()
                                << ") and is no row of the table";
        EXPECT_TRUE(row->posted) << "code " << code << " (" << row->what << ") is posted in "
                                 << where.join(", ").toStdString();
    }

    Start();
    std::string listing;
    for (const TableCode& row : kCodeTable) {
        const bool handled = window->HandlesNotification(row.code);
        listing += std::to_string(row.code) + (row.posted ? " posted" : " not posted") +
                   (handled ? ", handled: " : ", no handler: ") + row.what + "\n";
        const bool leftAlone = std::count(std::begin(kLeftAlone), std::end(kLeftAlone), row.code) != 0;
        EXPECT_FALSE(row.posted && !handled && !leftAlone) << "code " << row.code << " (" << row.what
                                                           << ") is posted and has no handler";
        EXPECT_EQ(handled, row.handled) << "code " << row.code << " (" << row.what << ")";
    }
    if (HasFailure()) std::fprintf(stderr, "%s", listing.c_str());
}

// The input ran on an ASIO driver; the driver changed its rate under it.
TEST_F(MeasuringWindowConcurrent, ARateChangeOfTheAsioDriverStopsTheInput) {
    const QString id = platform::GuidToText(platform::kSimulatedAsioClsid);
    {
        platform::Registry machine(dir.filePath("machine.hive"));
        ASSERT_TRUE(machine.OpenKey("software\\asio\\Simulated ASIO", true));
        ASSERT_TRUE(machine.WriteString("clsid", id));
        ASSERT_TRUE(machine.OpenKey("software\\classes\\clsid\\" + id + "\\InprocServer32", true));
        ASSERT_TRUE(machine.WriteString(QString(), QCoreApplication::applicationFilePath()));
        ASSERT_TRUE(machine.CloseKey());
    }
    platform::Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
    WriteSettings([](platform::Registry& reg) {
        reg.WriteInteger("IOMode", 1);
        reg.WriteString("ASIODeviceName", "Simulated ASIO");
    });
    Start();
    ASSERT_TRUE(ProcessUntil([] { return IsInputRunning() && platform::RunningSimulatedAsio() != nullptr; }));
    ASSERT_EQ(window->Fields().IOMode.load(), 1);

    const size_t before = seen.size();
    platform::RunningSimulatedAsio()->RateChanged(44100.0);
    ASSERT_TRUE(ProcessUntil([this, before] {
        return std::find(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end(), kNotifySampleRateChanged) !=
               seen.end();
    }));
    EXPECT_FALSE(IsInputRunning());
    EXPECT_EQ(platform::RunningSimulatedAsio(), nullptr);
    Exit();
}

TEST_F(MeasuringWindowConcurrent, TheAudioStartDerivesTheCalibrationStatus) {
    Start();
    const int before = calibration.calStatusChecks;
    window->WMMainNotify(kNotifyCalStatusDevice, 0);
    EXPECT_EQ(calibration.calStatusChecks, before + 1);
    window->WMMainNotify(kNotifyCalStatus, 0);
    EXPECT_EQ(calibration.calStatusChecks, before + 2);
}

}  // namespace

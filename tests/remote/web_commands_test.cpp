/*
 * Tests the web command layer. WebCommandText turns a request path and a TWebSnapshot of
 * application state into an answer text. When it may act, it also calls the injected post and
 * resetFindPeak actions. WebStatusLine joins the status fields with semicolons and prefixes their
 * length, and WebPostCommand wraps an answer with HTTP headers and may compress it. Each check
 * builds a snapshot, records every action call locally, and compares answer, calls and counts with
 * the expected row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "remote/web_commands.h"
#include "remote/web_encoding.h"
#include "remote/web_test_support.h"

namespace {

// Three distinct handles, so each expected Post shows which window a command was sent to.
constexpr platform::WindowHandle kMain = 11;
constexpr platform::WindowHandle kCal = 22;
constexpr platform::WindowHandle kKor = 33;

// One recorded call to actions.post; the defaulted equality lets EXPECT_EQ compare whole vectors,
// order included.
struct Post {
    platform::WindowHandle window;
    uintptr_t code;
    intptr_t argument;
    bool operator==(const Post&) const = default;
};

// Field i holds "(90+i).0;dB" and label "Li", so index 3 reads "93.0;dB" and "L3" and every answer
// shows which index was read.
TWebSnapshot BaseSnapshot() {
    TWebSnapshot s;
    for (int i = 0; i < 8; ++i) {
        s.feldWert[i] = QStringLiteral("%1.0;dB").arg(90 + i);
        s.feldLabel[i] = QStringLiteral("L%1").arg(i);
    }
    s.mainWindow = kMain;
    s.cal.window = kCal;
    s.kor.window = kKor;
    s.eventName = QStringLiteral("Open Air");
    return s;
}

// The rows show STARTPINK posting only under statusMessung 1 and STOPPINK only under 4.
void Search(TWebSnapshot& s) { s.statusMessung = 1; }
void SearchWithSignal(TWebSnapshot& s) { s.statusMessung = 4; }
// CalRemote sets ipEnabled as well as open; the KALNEXT rows show an open wizard without ipEnabled
// gets no post.
void CalRemote(TWebSnapshot& s) { s.cal.open = s.cal.ipEnabled = true; }
void CalLocalOnly(TWebSnapshot& s) { s.cal.open = true; }
void KorOpen(TWebSnapshot& s) { s.kor.open = true; }
void KorRemote(TWebSnapshot& s) { s.kor.open = s.kor.ipEnabled = true; }
void Nothing(TWebSnapshot&) {}

// One table row: path, state mutator, whether acting is allowed, expected answer, expected posts
// in order, and expected resetFindPeak count.
struct Case {
    const char* path;
    std::function<void(TWebSnapshot&)> state;
    bool mayAct;
    const char* answer;
    std::vector<Post> posts;
    int resets;
};

TEST(WebCommands, EveryWordAnswersAndPostsAsItsRowSays) {
    // Rows cover: case-insensitive words with an optional /js prefix. A missing or non-digit index
    // reads field 0, as in "/GETWERTx" giving "90.0;dB". Indexes 9 and 8 are out of range. Unknown
    // words answer "---". mayAct false blocks every post and reset. "/ABSVOL20" posts code 19 with
    // -20, "/ABSVOL_25" posts 306 with 25, and "_x5", "_2" and bare "/ABSVOL" post nothing.
    const Case cases[] = {
        {"/GETWERT3", Nothing, true, "93.0;dB", {}, 0},
        {"/js/GETWERT3", Nothing, true, "93.0;dB", {}, 0},
        {"/JS/getwert7", Nothing, true, "97.0;dB", {}, 0},
        {"/GETWERT", Nothing, true, "90.0;dB", {}, 0},
        {"/GETWERTx", Nothing, true, "90.0;dB", {}, 0},
        {"/GETWERT9", Nothing, true, "Invalid Wert Request: 9", {}, 0},
        {"/GETLABEL2", Nothing, true, "L2", {}, 0},
        {"/GETLABEL8", Nothing, true, "Invalid Label Request: 8", {}, 0},
        {"/GETHEADER", Nothing, true, "Open Air", {}, 0},
        {"/GETSTATUSX", Nothing, true, "---", {}, 0},
        {"/NONSENSE", Nothing, true, "---", {}, 0},
        {"/", Nothing, true, "---", {}, 0},
        {"/STARTPINK", Nothing, true, "---", {}, 0},
        {"/STARTPINK", Search, true, "---", {{kMain, 18, 1}, {kMain, 45, 7}}, 0},
        {"/STARTPINK", Search, false, "---", {}, 0},
        {"/STOPPINK", Search, true, "---", {}, 0},
        {"/STOPPINK", SearchWithSignal, true, "---", {{kMain, 18, 0}, {kMain, 45, 7}}, 0},
        {"/PEAKRESET", Nothing, true, "---", {}, 0},
        {"/PEAKRESET", Search, true, "---", {}, 1},
        {"/PEAKRESET", SearchWithSignal, true, "---", {}, 1},
        {"/PEAKRESET", Search, false, "---", {}, 0},
        {"/KAL", CalRemote, true, "---", {}, 0},
        {"/KALNEXT", CalRemote, true, "---", {{kCal, 267, 0}}, 0},
        {"/KALNEXT", CalRemote, false, "---", {}, 0},
        {"/KALNEXT", CalLocalOnly, true, "---", {}, 0},
        {"/KALNEXT", Nothing, true, "---", {}, 0},
        {"/KALCANCEL", CalRemote, true, "---", {{kCal, 262, 0}}, 0},
        {"/kalrepeat", CalRemote, true, "---", {{kCal, 263, 0}}, 0},
        {"/ABSVOL20", KorOpen, true, "---", {{kKor, 19, -20}}, 0},
        {"/ABSVOL50", KorRemote, true, "---", {{kKor, 19, -50}}, 0},
        {"/ABSVOL20", Nothing, true, "---", {}, 0},
        {"/ABSVOL20", KorOpen, false, "---", {}, 0},
        {"/KORNEXT", KorRemote, true, "---", {{kKor, 303, 1}}, 0},
        {"/KORNEXT", KorOpen, true, "---", {}, 0},
        {"/KORCANCEL", KorRemote, true, "---", {{kKor, 305, 0}}, 0},
        {"/KORVPLUS", KorRemote, true, "---", {{kKor, 306, 1}}, 0},
        {"/KORVMINUS", KorRemote, true, "---", {{kKor, 306, 0}}, 0},
        {"/INOISEON", KorRemote, true, "---", {{kKor, 307, 1}}, 0},
        {"/INOISEOFF", KorRemote, true, "---", {{kKor, 307, 0}}, 0},
        {"/KORREPEAT", KorRemote, true, "---", {{kKor, 302, 0}}, 0},
        {"/ABSVOL_25", KorRemote, true, "---", {{kKor, 306, 25}}, 0},
        {"/ABSVOL_-5", KorRemote, true, "---", {{kKor, 306, -5}}, 0},
        {"/ABSVOL_x5", KorRemote, true, "---", {}, 0},
        {"/ABSVOL_2", KorRemote, true, "---", {}, 0},
        {"/ABSVOL", KorRemote, true, "---", {}, 0},
    };
    for (const Case& c : cases) {
        // A fresh snapshot per row keeps one row's mutator from leaking into the next.
        TWebSnapshot s = BaseSnapshot();
        c.state(s);
        std::vector<Post> posts;
        int resets = 0;
        TWebCommandActions actions;
        // Both lambdas capture the loop's locals by reference, which live until the expectations
        // below finish.
        actions.post = [&](platform::WindowHandle w, uintptr_t code, intptr_t arg) { posts.push_back({w, code, arg}); };
        actions.resetFindPeak = [&] { ++resets; };
        const QString answer = WebCommandText(QString::fromLatin1(c.path), s, c.mayAct, actions);
        // Placed before the expectations so a failure names the path and the acting mode.
        SCOPED_TRACE(std::string(c.path) + (c.mayAct ? " acting" : " read-only"));
        EXPECT_EQ(answer, QString::fromLatin1(c.answer));
        EXPECT_EQ(posts, c.posts);
        EXPECT_EQ(resets, c.resets);
    }
}

TEST(WebCommands, TheIdleStatusLineIsTwentySevenZerosWithItsLength) {
    // A default snapshot gives 27 zero fields: 26 "0;" plus a final "0" is 53 characters, hence
    // the "53;" prefix. Lowercase /getstatus returns the same line, read-only and with empty
    // actions.
    const QString zeros = QStringLiteral("0;").repeated(26) + QStringLiteral("0");
    ASSERT_EQ(zeros.size(), 53);
    EXPECT_EQ(WebStatusLine(TWebSnapshot()), QStringLiteral("53;") + zeros);
    EXPECT_EQ(WebCommandText(QStringLiteral("/getstatus"), TWebSnapshot(), false, {}),
              QStringLiteral("53;") + zeros);
}

TEST(WebCommands, TheStatusLineCarriesCountersStatesAndTheWizardPanels) {
    TWebSnapshot s;
    for (int i = 0; i < 8; ++i) {
        s.statusWert[i] = i + 1;
        s.statusColor[i] = 10 + i;
        s.statusLabel[i] = 20 + i;
    }
    s.blocks = 4;
    s.statusInfo = 6;
    // Field order: eight values, a 0, eight colors, eight labels, then blocks 4 and statusInfo 6,
    // which makes 27 fields.
    const QString expected = QStringLiteral("1;2;3;4;5;6;7;8;0;10;11;12;13;14;15;16;17;20;21;22;23;24;25;26;27;4;6");
    // The prefix is the character count of the body that follows it.
    EXPECT_EQ(WebStatusLine(s), QString::number(expected.size()) + QLatin1Char(';') + expected);

    // The calibration wizard: crest factor x 10 rounded half to even, the
    // level truncated, and on its warning step the warning text, whose
    // length counts UTF-16 code units.
    s = TWebSnapshot();
    s.statusMessung = 3;
    s.kalStatus = 4;
    s.cal.open = true;
    // Worked numbers: 1.25 x 10 = 12.5 rounds to even 12, and -93.9 truncates to -93.
    s.cal.crestFactor = 1.25;
    s.cal.level = -93.9;
    s.cal.remainingSeconds = 12;
    s.cal.microphoneId = 257;
    s.cal.warningText = QStringLiteral("Pegel zu hoch \U0001F50A");
    QString line = WebStatusLine(s);
    QString body = line.section(QLatin1Char(';'), 1);
    EXPECT_TRUE(body.endsWith(QStringLiteral(";4;12;-93;12;257;Pegel zu hoch \U0001F50A"))) << line.toStdString();
    // The emoji is a surrogate pair, so it counts as two in QString::size, and the prefix must
    // match that count.
    EXPECT_EQ(line.section(QLatin1Char(';'), 0, 0).toInt(), body.size());

    // Wizard closed meanwhile: the calibration log's figures.
    s.cal = TWebCalWizardPanel();
    s.kalStatus = 2;
    // The level 94.5 appears as 94 in the expected tail, followed by warnPeak 135 and storedValues
    // 77.
    s.calLog = {true, 94.5, 0.125};
    s.warnPeak = 135;
    s.storedValues = 77;
    EXPECT_TRUE(WebStatusLine(s).endsWith(QStringLiteral(";0;2;94;135;77;12")));

    // The correction wizard's web string only while its remote box is ticked
    // and its commands reach it: a method without remote control shows none.
    s = TWebSnapshot();
    s.statusMessung = 5;
    s.kor.open = true;
    s.kor.webString = QStringLiteral("K;1;2");
    s.kor.ipEnabled = true;
    // The web string appears only with both useIP and ipEnabled set; either one alone gives "0".
    EXPECT_TRUE(WebStatusLine(s).endsWith(QStringLiteral(";0;0")));
    s.kor.useIP = true;
    EXPECT_TRUE(WebStatusLine(s).endsWith(QStringLiteral(";0;K;1;2")));
    s.kor.ipEnabled = false;
    EXPECT_TRUE(WebStatusLine(s).endsWith(QStringLiteral(";0;0"))) << WebStatusLine(s).toStdString();
}

TEST(WebCommands, LongAnswersAreCompressedAsTheClientAccepts) {
    TWebSnapshot s;
    s.eventName = QString(300, QLatin1Char('x'));
    // The 300-character answer to a client accepting gzip comes back gzip-encoded, and InflateBody
    // recovers the 300 bytes.
    const TWebAnswer gz = WebPostCommand(QStringLiteral("/GETHEADER"), "gzip, deflate", s, false, {});
    EXPECT_EQ(gz.contentEncoding, "gzip");
    EXPECT_EQ(gz.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(gz.cacheControl, "no-cache");
    EXPECT_EQ(InflateBody(gz.body), QByteArray(300, 'x'));
    // eventName is not part of the status line, so this answer is the 56-character idle line and
    // is sent uncompressed.
    const TWebAnswer status = WebPostCommand(QStringLiteral("/GETSTATUS"), "gzip", s, false, {});
    EXPECT_EQ(status.contentEncoding, "");
    EXPECT_EQ(status.body.left(3), QByteArray("53;"));
}

}  // namespace

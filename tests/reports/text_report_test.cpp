// The text report and the value list as the viewer shows them.
#include <QAbstractTextDocumentLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

#include "report_store_fixture.h"
#include "reports/report_producer.h"
#include "support/screenshot_path.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Fixture that writes a report into an offscreen memo and reads it back; each test runs with US
// English as the default locale and with 2 stored in the shared language value.
class TextReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts the test GUI application that the widgets need.
        gui_test::App();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        language.store(2);
        // dir holds the report files the tests write; a test stops at once if it cannot be made.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    // Runs MemoProtokoll into memo and splits the plain text at each newline, so each list entry
    // is one report line, empty lines included.
    QStringList Report(TDaten& store) {
        TAuswertung().MemoProtokoll(&memo, 250, &store);
        return memo.toPlainText().split('\n');
    }
    // A filled store of two microphones (method 3), as change leaves it.
    static void FillTwoMicrophones(TDaten& store, const std::function<void(TDaten&)>& change) {
        // The store is first built in a scratch store, with the fixture filled and method 3 set,
        // so that change can override any field before CopyTo moves the result into the caller's
        // store.
        TDaten scratch;
        report_fixture::FillHeader(scratch, report_fixture::Shape{});
        report_fixture::FillValues(scratch, report_fixture::Shape{});
        scratch.SetKorrArt(3);
        change(scratch);
        scratch.CopyTo(store);
    }
    QTemporaryDir dir;
    QPlainTextEdit memo;
};

TEST_F(TextReportTest, LabelsTabsAndWrapping) {
    TDaten store;
    report_fixture::Shape shape;
    shape.values = 25;
    TDaten scratch;
    report_fixture::FillHeader(scratch, shape);
    report_fixture::FillValues(scratch, shape);
    QString remark;
    // Each piece "wordNN abcd " has 12 characters, so 20 of them give 240 and 239 after trimming,
    // far too long for one line of the report.
    for (int i = 0; i < 20; ++i) remark += QStringLiteral("word%1 abcd ").arg(i, 2, 10, QLatin1Char('0'));
    ASSERT_GE(remark.trimmed().size(), 200);
    scratch.SetHinweisText(remark.trimmed());
    // The limit text holds a 95-character word with no space in it, which cannot be split at a
    // space.
    scratch.SetLimitText("short " + QString(95, 'x') + " end");
    scratch.CopyTo(store);
    const QStringList lines = Report(store);

    // One tab after every label, long or short.
    EXPECT_TRUE(lines.contains("PA system & position\tLine array, FoH 30 m"));
    EXPECT_TRUE(lines.contains("  Measurement started\t12/10/26 22:00:00"));
    // The remark's first line is the label, two spaces and a tab; each line it wraps onto starts
    // with a space and a tab, so the loop walks the first line and then every line after it that
    // starts that way.
    const qsizetype first = lines.indexOf(QRegularExpression("^Information  \t.*"));
    ASSERT_GE(first, 0);
    int continuation = 0;
    for (qsizetype i = first; i < lines.size() && (i == first || lines[i].startsWith(" \t")); ++i) {
        // section('\t', -1) keeps only the text after the last tab, which is the value column.
        const QString text = lines[i].section('\t', -1);
        EXPECT_LT(text.size(), 90) << text.toStdString();
        EXPECT_FALSE(text.startsWith(' ')) << "a piece starts right of the value column";
        continuation += i > first;
    }
    // At least two continuation lines means that 239 characters are split over three lines or
    // more.
    EXPECT_GE(continuation, 2);
    // A word too long to wrap stands on a line of its own, and the report goes on.
    EXPECT_TRUE(lines.contains(" \t" + QString(95, 'x')));
    EXPECT_TRUE(lines.contains(" \tend"));
    EXPECT_TRUE(lines.contains("Signatory of the report: M. Muster"));
    // The store still holds the 25 values the shape asked for.
    EXPECT_EQ(store.GetWerteAnzahl(), 25);
    EXPECT_EQ(store.GetNumBlocks(), 6);
}

// A file whose method names measured corrections but holds no time of them
// (written before a cancel on an empty location list took no method) shows
// no time rather than the date the count of days starts at.
TEST_F(TextReportTest, CorrectionsWithoutTimesShowNoDate) {
    TDaten store;
    FillTwoMicrophones(store, [](TDaten& s) {
        // Every correction time is set to zero, while method 3 still names measured corrections.
        for (int32_t id : {1, 2, 4, 8}) s.SetKorrTime(id, 0.0);
    });
    const QStringList lines = Report(store);
    // Lines labelled with language text 1067 and a tab; at least two must appear, and each of them
    // must show only "---".
    const QStringList times = lines.filter(QRegularExpression(QStringLiteral("^") + GetLangText(1067) + QStringLiteral("\t")));
    EXPECT_GE(times.size(), 2) << lines.join('\n').toStdString();
    for (const QString& line : times) EXPECT_EQ(GetLangText(1067) + QStringLiteral("\t---"), line);
}

// Two microphones whose reference one was never calibrated, and no
// calibration of the measuring one: no date is made up for either.
TEST_F(TextReportTest, CalibrationsNeverTakenShowNoDate) {
    TDaten store;
    FillTwoMicrophones(store, [](TDaten& s) { s.SetCalTime(0.0); });
    // Precondition: the reference microphone's calibration date is not set either, so both dates
    // are missing.
    ASSERT_LE(store.GetVMicCalDate(), 0.0);
    const QStringList lines = Report(store);
    const QString all = lines.join('\n');
    // Text 779 must appear with kNoValue in both of its places, and the text of date zero must
    // appear nowhere in the report.
    EXPECT_TRUE(lines.contains(FillTextArguments(GetLangText(779), {kNoValue, kNoValue}))) << all.toStdString();
    EXPECT_TRUE(lines.contains(GetLangText(303) + QStringLiteral("\t---"))) << all.toStdString();
    EXPECT_FALSE(all.contains(DateText(0.0))) << all.toStdString();
}

TEST_F(TextReportTest, HeaderOnlyStoreGivesAnEmptyReport) {
    const QString path = dir.filePath("a.vtm");
    TDaten full;
    // MakeLoadedStore writes the file at path; the second load reads the same file back with only
    // its header.
    ASSERT_TRUE(report_fixture::MakeLoadedStore(path, full));
    TDaten headerOnly;
    ASSERT_EQ(headerOnly.LoadFromFile(path, kLoadHeaderOnly), kLoadDone);
    // "old" is put in first, so an empty memo afterwards shows that the report cleared it; a null
    // store clears it too.
    memo.setPlainText("old");
    TAuswertung().MemoProtokoll(&memo, 250, &headerOnly);
    EXPECT_TRUE(memo.toPlainText().isEmpty());
    TAuswertung().MemoProtokoll(&memo, 250, nullptr);
    EXPECT_TRUE(memo.toPlainText().isEmpty());
}

TEST_F(TextReportTest, ValueList) {
    report_fixture::Shape shape;
    shape.values = 25;
    TDaten store;
    report_fixture::FillHeader(store, shape);
    report_fixture::FillValues(store, shape);
    // A value with the five-digit id 12345, added only after the list checks, so that the memo
    // check can find it.
    TSaveIT6 big;
    big.id = 12345;
    big.TimeStamp = report_fixture::kStart;
    QStringList lines;
    TAuswertung().DatenStringList(&store, lines, true, true, false, true);
    // 29 lines: a heading and 25 values, with empty lines at indexes 1, 12 and 23, so values 1 to
    // 10 sit at indexes 2 to 11, values 11 to 20 at 13 to 22, and the last five at 24 to 28.
    ASSERT_EQ(lines.size(), 29);
    EXPECT_TRUE(lines[0].startsWith("ID      Time(End)\t"));
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_TRUE(lines[12].isEmpty());
    EXPECT_TRUE(lines[23].isEmpty());
    // Index 8 holds value 7, index 2 holds value 1; the level columns read 89 plus the value's
    // number, and only value 1 shows a duration in the last column.
    EXPECT_EQ(lines[8], "00007 22:07:00\t* ---    \t* 96 dB\t* 126 dB\t* ---");
    EXPECT_EQ(lines[2], "00001 22:01:00\t* ---    \t* 90 dB\t* 120 dB\t* 20ms");
    // Leq 99 and more is over the forced limit of 99 dB.
    EXPECT_TRUE(lines[14].endsWith(" <---")) << lines[14].toStdString();
    EXPECT_FALSE(lines[2].endsWith(" <---"));

    QStringList unmarked;
    // With the other flags, no line of the list carries the marker.
    TAuswertung().DatenStringList(&store, unmarked, false, true, true, true);
    for (const QString& line : unmarked) EXPECT_FALSE(line.endsWith(" <---"));

    store.AddWert(big);
    QPlainTextEdit view;
    // The added value must show at the start of a line, right after a newline; a null store
    // empties the view.
    TAuswertung().DatenMemoDirekt(&store, &view, false, true, true, true);
    EXPECT_TRUE(view.toPlainText().contains("\n12345 "));
    TAuswertung().DatenMemoDirekt(nullptr, &view, false, true, true, true);
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

// Where each tab-separated cell of a memo line begins, in pixels.
std::vector<double> CellStarts(QPlainTextEdit& memo, int lineNumber) {
    // Asking for the block's bounding rect makes the document lay the block out, so block.layout()
    // has lines to measure; the x of the character after each tab is read with cursorToX, and
    // entry 0 is always 0.0, so n tabs give n + 1 entries.
    const QTextBlock block = memo.document()->findBlockByNumber(lineNumber);
    memo.document()->documentLayout()->blockBoundingRect(block);  // lays the line out
    std::vector<double> starts{0.0};
    const QString text = block.text();
    for (qsizetype at = text.indexOf('\t'); at >= 0; at = text.indexOf('\t', at + 1)) {
        const int next = static_cast<int>(at + 1);
        starts.push_back(block.layout()->lineForTextPosition(next).cursorToX(next));
    }
    return starts;
}

// "Duration [hh:mm:ss]" is wider than the usual stop distance in these fonts;
// every row of the block table must still start its columns where the
// headings start theirs, in both languages and in any font.
TEST_F(TextReportTest, BlockTableColumnsStayUnderTheirHeadings) {
    const QString path = dir.filePath("blocks.vtm");
    TDaten store;
    ASSERT_TRUE(report_fixture::MakeLoadedStore(path, store));
    // A wide memo with no wrapping keeps each row on one laid-out line, so the x positions of all
    // rows can be compared.
    memo.resize(1600, 400);
    memo.setLineWrapMode(QPlainTextEdit::NoWrap);
    // Two languages, three font families and two pixel sizes give twelve layouts, each checked on
    // its own.
    for (const int32_t lang : {kLangEnglish, kLangGerman}) {
        language.store(lang);
        for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                      QStringLiteral("DejaVu Sans Mono")}) {
            for (const int pixels : {12, 17}) {
                QFont font(family);
                font.setPixelSize(pixels);
                memo.setFont(font);
                const QStringList lines = Report(store);
                // The table's heading is the line that starts with text 774 and a tab; it must
                // contain text 761, and its three tabs give four column starts.
                const qsizetype header = lines.indexOf(QRegularExpression("^" + GetLangText(774) + "\t.*"));
                ASSERT_GE(header, 0) << lang;
                ASSERT_TRUE(lines[header].contains(GetLangText(761)));
                const std::vector<double> columns = CellStarts(memo, static_cast<int>(header));
                ASSERT_EQ(columns.size(), 4u);
                int rows = 0;
                for (qsizetype i = header + 1; i < lines.size() && !lines[i].isEmpty(); ++i) {
                    if (!lines[i].contains('\t')) continue;  // the lines of stars
                    const std::vector<double> starts = CellStarts(memo, static_cast<int>(i));
                    ASSERT_EQ(starts.size(), columns.size()) << lines[i].toStdString();
                    // Column 0 starts at 0 on every line, so only columns 1 to 3 are compared,
                    // each to within half a pixel.
                    for (size_t c = 1; c < columns.size(); ++c)
                        EXPECT_NEAR(starts[c], columns[c], 0.5)
                            << family.toStdString() << " " << pixels << "px, language " << lang << ", column " << c
                            << ": " << lines[i].toStdString();
                    ++rows;
                }
                // One tabbed row plus two for each block must be found below the heading, before
                // the first empty line.
                EXPECT_EQ(rows, 1 + 2 * store.GetNumBlocks());
            }
        }
    }
}

// Where the visible text of a line's second cell begins, in pixels.
double ValueTextStart(QPlainTextEdit& memo, int lineNumber) {
    // Lays the block out as CellStarts does.
    const QTextBlock block = memo.document()->findBlockByNumber(lineNumber);
    memo.document()->documentLayout()->blockBoundingRect(block);
    const QString text = block.text();
    // indexOf gives -1 when there is no tab, so at then starts at 0; the spaces after the tab are
    // skipped, so padding before the value does not count.
    qsizetype at = text.indexOf('\t') + 1;
    while (at < text.size() && text[at] == ' ') ++at;
    return block.layout()->lineForTextPosition(static_cast<int>(at)).cursorToX(static_cast<int>(at));
}

// Labels of any length, the location's lines and wrapped continuations all
// start their value's text in one column, in both languages and in any font;
// a place without name, street and postcode too.
TEST_F(TextReportTest, EveryValueStartsInOneColumn) {
    const QString path = dir.filePath("values.vtm");
    TDaten named;
    ASSERT_TRUE(report_fixture::MakeLoadedStore(path, named));
    // A location name with a non-ASCII letter.
    named.SetLocationText(QStringLiteral("Stadthalle, großer Saal"));
    TDaten bare;
    named.CopyTo(bare);
    // bare has no name, street or postcode and the town "---", so its location shrinks to one
    // line.
    bare.SetLocationText("");
    bare.SetAdresse("");
    bare.SetPLZ("");
    bare.SetORT("---");
    QString hints;
    // Thirty pieces of "remarkN " make the hints long enough for the report to wrap them itself;
    // the memo does not wrap, so each continuation line is its own block.
    for (int i = 0; i < 30; ++i) hints += QStringLiteral("remark%1 ").arg(i);
    bare.SetHinweisText(hints);
    memo.resize(1600, 400);
    memo.setLineWrapMode(QPlainTextEdit::NoWrap);
    for (TDaten* store : {&named, &bare}) {
        for (const int32_t lang : {kLangEnglish, kLangGerman}) {
            language.store(lang);
            for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono")}) {
                QFont font(family);
                font.setPixelSize(13);
                memo.setFont(font);
                const QStringList lines = Report(*store);
                const qsizetype table = lines.indexOf(QRegularExpression("^" + GetLangText(774) + "\t.*"));
                ASSERT_GE(table, 0);
                // The location block: its heading, then name, street and town under one another.
                if (store == &named) {
                    const qsizetype location = lines.indexOf(GetLangText(648) + "\tStadthalle, großer Saal");
                    ASSERT_GE(location, 0) << lang;
                    // The street and the postcode with the town go on lines with an empty label,
                    // starting with a tab.
                    EXPECT_EQ(lines[location + 1], "\t" + store->GetAdresse());
                    EXPECT_EQ(lines[location + 2], "\t" + store->GetPLZ() + ' ' + store->GetORT());
                } else {
                    EXPECT_TRUE(lines.contains(GetLangText(648) + "\t---")) << lang;
                }
                double valueColumn = -1.0;
                int labelled = 0;
                for (qsizetype i = 0; i < table; ++i) {
                    // Only the lines above the table with exactly one tab and a value that is not
                    // blank are measured; the first one measured sets the column, and each of the
                    // others must be within half a pixel of it.
                    if (lines[i].count('\t') != 1 || lines[i].section('\t', 1).trimmed().isEmpty()) continue;
                    const double start = ValueTextStart(memo, static_cast<int>(i));
                    if (valueColumn < 0) valueColumn = start;
                    EXPECT_NEAR(start, valueColumn, 0.5) << family.toStdString() << " " << lang << ": "
                                                         << lines[i].toStdString();
                    ++labelled;
                }
                // More than 20 lines must be measured, so a report with almost no lines cannot
                // pass.
                EXPECT_GT(labelled, 20);
            }
        }
    }
}

// The verification row shows the check made before the measurement.
TEST_F(TextReportTest, TheCheckBeforeTheMeasurementIsNamedSo) {
    const QString path = dir.filePath("check.vtm");
    TDaten store;
    ASSERT_TRUE(report_fixture::MakeLoadedStore(path, store));
    // The check is set just before the measurement's start, with a value of 0.2.
    store.SetOffTimeVor(report_fixture::kStart - 0.01);
    store.SetOffValVor(0.2);
    struct Case {
        int32_t lang;
        const char* label;
    };
    for (const Case c : {Case{kLangEnglish, "Verification before measurement"},
                         Case{kLangGerman, "Funktionsprüfung vor der Messung"}}) {
        language.store(c.lang);
        const QStringList lines = Report(store);
        // Exactly one line carries the label for the chosen language, and no line, in any case,
        // speaks of a check after the measurement.
        EXPECT_EQ(lines.filter(QRegularExpression("^" + QString::fromUtf8(c.label) + "\t")).size(), 1) << c.lang;
        EXPECT_TRUE(lines.filter("after measurement", Qt::CaseInsensitive).isEmpty()) << c.lang;
    }
}

// The special events open with up to 10,000 messages or with clipping; once
// open they list every message, also past that many.
TEST_F(TextReportTest, SpecialEventsListEveryMessageOnceTheSectionOpens) {
    struct Case {
        int32_t messages;
        bool clipping;
        bool opens;
    };
    // 10,000 messages still open the section and 10,001 do not; clipping opens it whatever the
    // count, even with no messages; with neither, the section stays shut.
    for (const Case c : {Case{2, false, true}, Case{10000, false, true}, Case{10001, false, false},
                         Case{10001, true, true}, Case{0, true, true}, Case{0, false, false}}) {
        report_fixture::Shape shape;
        shape.values = 25;
        shape.messages = c.messages;
        TDaten store;
        report_fixture::FillHeader(store, shape);
        report_fixture::FillValues(store, shape);
        if (!c.clipping) {
            // The fixture clips in a block and in some values.
            store.ClearBlock();
            store.ClearWerte();
        }
        TDaten loaded;
        store.CopyTo(loaded);
        const QStringList lines = Report(loaded);
        const qsizetype heading = lines.indexOf(GetLangText(861));
        const QString where = QStringLiteral("%1 messages, clipping %2").arg(c.messages).arg(c.clipping);
        ASSERT_EQ(heading >= 0, c.opens) << where.toStdString();
        if (!c.opens) continue;
        // Message lines start with a space and end in ": Message N"; the count must match and they
        // must run from 1 to the last number, so no message past 10,000 is dropped.
        const QStringList listed = lines.filter(QRegularExpression("^ .*: Message \\d+$"));
        EXPECT_EQ(listed.size(), c.messages) << where.toStdString();
        // Exactly one clipping line when there was clipping, none otherwise.
        EXPECT_EQ(lines.filter(QStringLiteral("Input clipping")).size(), c.clipping ? 1 : 0) << where.toStdString();
        if (c.messages > 0) {
            EXPECT_TRUE(listed.front().endsWith(QStringLiteral(": Message 1")));
            EXPECT_TRUE(listed.back().endsWith(QStringLiteral(": Message %1").arg(c.messages)));
        }
    }
}

TEST_F(TextReportTest, ScreenshotsOfTheBlockTable) {
    const QString path = dir.filePath("shot.vtm");
    TDaten store;
    ASSERT_TRUE(report_fixture::MakeLoadedStore(path, store));
    for (const int32_t lang : {kLangEnglish, kLangGerman}) {
        language.store(lang);
        QPlainTextEdit view;
        // The memo gets the application's style here, so the shots show it as the viewer does.
        SetMemoStyle(&view, 1.0);
        view.resize(760, 330);
        view.show();
        TAuswertung().MemoProtokoll(&view, 250, &store);
        // Lets the show and the layout happen before the grab.
        QCoreApplication::processEvents();
        const QString top = QStringLiteral("text_report_top_%1.png").arg(lang == kLangGerman ? "de" : "en");
        EXPECT_TRUE(view.grab().save(test_support::ScreenshotPath(top))) << top.toStdString();
        const qsizetype header =
            view.toPlainText().split('\n').indexOf(QRegularExpression("^" + GetLangText(774) + "\t.*"));
        ASSERT_GE(header, 0);
        // QPlainTextEdit scrolls by lines, so this leaves one line above the block table's heading
        // at the top of the view.
        view.verticalScrollBar()->setValue(static_cast<int>(header) - 1);
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("text_report_blocks_%1.png").arg(lang == kLangGerman ? "de" : "en");
        EXPECT_TRUE(view.grab().save(test_support::ScreenshotPath(name))) << name.toStdString();
    }
}

}  // namespace

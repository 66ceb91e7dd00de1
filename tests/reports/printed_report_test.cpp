// The printed protocol written to PDF and read back with poppler's tools:
// its pages, texts, the graph page's coverage and orientation, and the jobs
// that must leave no file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "platform/printer_port.h"
#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "report_store_fixture.h"
#include "support/fake_main_window.h"
#include "tests/store/old_file_fixtures.h"
#include "reports/report_producer.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Returns the tool's standard output. A tool that does not start or does not finish within 60 s
// gives an empty string, so the checks fail instead of hanging.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Reads the count from pdfinfo's "Pages:" line; gives -1 when there is none, as for empty output.
int PageCount(const QString& pdf) {
    const QRegularExpressionMatch m =
        QRegularExpression("Pages:\\s+(\\d+)").match(RunTool("pdfinfo", {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The PDF's text with every run of white space made one blank.
QString PdfText(const QString& pdf) {
    // -layout keeps table cells on their lines, so after the white space is folded a row reads
    // like "12/10/26 00:30:00 95 dB 97 dB". The ligature U+FB01 is spelled out so words containing
    // it match plain text.
    return RunTool("pdftotext", {"-layout", pdf, "-"})
        .replace(QRegularExpression("\\s+"), " ")
        .replace(QChar(0xFB01), "fi");
}

// Passing kNone for a section leaves it out of the PDF: with kNone for the report and the values,
// GraphPageAlone expects a single page.
const TPrintInfo kAllReport{false, true, true, true, true, true, true, true};
const TPrintInfo kAllValues{true, true, true, true, true, false, false, true};
const TPrintInfo kAllGraph{true, true, true, true, true, false, false, true};
const TPrintInfo kNone{};

// Each test gets registry hives in a temporary folder, scripted dialogs, the PDF printer and a
// store loaded from a file whose name the report prints.
class PrintedReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        // US English, so dates print as "12/11/26" in the texts checked.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(dir.isValid());
        platform::Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
        // Messages go to dialogs, which answers those scripted with ScriptMessage and counts any
        // others.
        platform::SetUserDialogs(&dialogs);
        language.store(2);
        ASSERT_TRUE(platform::SelectPrinter(platform::kPdfPrinterName));
        ASSERT_TRUE(report_fixture::MakeLoadedStore(dir.filePath("2026-12-10_Town Hall.VTM"), store));
    }
    void TearDown() override {
        platform::ClearPrinterChoice();
        platform::SetUserDialogs(nullptr);
        platform::Registry::SetHiveFiles(QString(), QString());
        QLocale::setDefault(QLocale::c());
    }
    // These files stay in the build folder after the run so they can be looked at; those under dir
    // vanish with the temporary folder.
    QString Out(const QString& name) const { return QStringLiteral(VELTARO_BINARY_DIR "/tests/") + name; }

    QTemporaryDir dir;
    platform::ScriptedDialogs dialogs;
    TDaten store;
};

TEST_F(PrintedReportTest, FixtureStoreInBothLanguages) {
    struct Case {
        int32_t lang;
        const char* title;
        const char* page2;
        const char* file;
        const char* count;
    };
    const Case cases[] = {
        {2, "Measurement Log", "Page: 2", "File: ",
         "This document contains 2 pages. Attachements: Single values, Graphic"},
        {1, "Messprotokoll", "Seite: 2", "Datei: ", "Dieses Dokument besteht aus 2 Seiten. Anh\u00e4nge: Einzelwerte, Grafik"},
    };
    for (const Case& c : cases) {
        // Removed first so a file from an earlier run cannot pass the checks.
        const QString pdf = Out(QStringLiteral("report_lang%1.pdf").arg(c.lang));
        QFile::remove(pdf);
        TAuswertung producer;
        ASSERT_TRUE(producer.DoProt(&store, false, c.lang, kAllReport, kAllGraph, kAllValues, pdf));
        const int pages = PageCount(pdf);
        // 2 report pages, the single values, the graph.
        EXPECT_GE(pages, 4) << c.lang;
        // The counter stands at the next page number: 4 printed pages leave it at 5.
        EXPECT_EQ(producer.PageCounter() - 1, pages) << c.lang;
        const QString text = PdfText(pdf);
        // The same words must appear in both languages; file names, times and labels such as "
        // MIA" are not translated.
        for (const char* expected : {c.title, c.page2, c.file, c.count, "24:00:00", "Delta 2.5%*", " MIA", " MIC",
                                     " MI ", "2026-12-10_Town Hall.VTM"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << c.lang << " " << expected;
        EXPECT_TRUE(text.contains(c.lang == 2 ? "Clipping 20ms" : "Der Eingang war f\u00fcr 20ms")) << c.lang;
        EXPECT_TRUE(text.contains(c.lang == 2 ? "* The data-size of the interval deviates"
                                              : "* Die aktuelle L\u00e4nge des Intervalls"))
            << c.lang;
        // The day after midnight gets its date row; the last value is printed.
        EXPECT_TRUE(text.contains("12/11/26")) << c.lang;
        EXPECT_TRUE(text.contains("01:00:00")) << c.lang;
    }
    // Every message shown had been scripted; none was expected here.
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// The block table's second quantity (the short-term Leq here) prints by its
// own flag, also when the peak is not chosen for the report.
TEST_F(PrintedReportTest, SecondBlockQuantityFollowsItsOwnFlag) {
    const QString pdf = dir.filePath("no_peak.pdf");
    TAuswertung producer;
    // Only the report is chosen; the graph and the single values are left out.
    ASSERT_TRUE(producer.DoProt(&store, false, 2, TPrintInfo{false, true, true, true, false, false, false, true},
                                kNone, kNone, pdf));
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("12/10/26 00:30:00 95 dB 97 dB")) << text.toStdString();
    // In a row where the second quantity has no value, its column shows "---".
    EXPECT_TRUE(text.contains("22:00:00 22:30:00 125 dB ---"));
}

// The value table's cells are right-aligned in their columns and share
// their row's baseline: every time ends where the time column's header ends,
// every level where one of the level headers ends.
TEST_F(PrintedReportTest, SingleValueCellsEndWithTheirColumnHeaders) {
    const QString pdf = dir.filePath("values.pdf");
    TAuswertung producer;
    ASSERT_TRUE(producer.DoProt(&store, false, 2, kNone, kNone, kAllValues, pdf));
    struct Word {
        double right, bottom;
        QString text;
    };
    std::vector<Word> words;
    const QRegularExpression wordPattern(
        "<word xMin=\"[^\"]+\" yMin=\"[^\"]+\" xMax=\"([^\"]+)\" yMax=\"([^\"]+)\">([^<]*)</word>");
    // -bbox gives every word of page 1 with its box in points; only xMax, yMax and the text are
    // kept.
    const QString boxes = RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    for (const QRegularExpressionMatch& m : wordPattern.globalMatch(boxes))
        words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)});
    // Right edges and baselines must agree within 0.05 pt.
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.05; };
    // Gives the right edge of the first word with that text, or -1 if there is none, which the
    // asserts below catch.
    const auto headerEnd = [&](const QString& text) {
        const auto it = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
        return it == words.end() ? -1.0 : it->right;
    };
    const double timeEnd = headerEnd("(End)");
    // The headers of the three level columns; each "dB" must end where one of them ends.
    const std::vector<double> levelEnds{headerEnd("Leq10s"), headerEnd("(Fixed)"), headerEnd("LCimpulse")};
    ASSERT_GT(timeEnd, 0) << boxes.toStdString();
    for (double end : levelEnds) ASSERT_GT(end, 0) << boxes.toStdString();

    const QRegularExpression timePattern("^\\d\\d:\\d\\d:\\d\\d$");
    int rows = 0, levels = 0;
    double rowBottom = 0;
    // Words are taken in the order pdftotext lists them: a time opens a row and sets its baseline,
    // and each "dB" after it is checked against that row.
    for (const Word& w : words) {
        if (timePattern.match(w.text).hasMatch()) {
            ++rows;
            rowBottom = w.bottom;
            EXPECT_TRUE(near(w.right, timeEnd)) << w.text.toStdString() << " ends at " << w.right;
        } else if (w.text == "dB" && rows > 0) {
            ++levels;
            EXPECT_TRUE(near(w.bottom, rowBottom)) << "a level off its row's baseline, row " << rows;
            EXPECT_TRUE(std::any_of(levelEnds.begin(), levelEnds.end(), [&](double end) { return near(w.right, end); }))
                << "level ends at " << w.right << " in row " << rows;
        }
    }
    EXPECT_GT(rows, 20);
    // Every row carries exactly three levels.
    EXPECT_EQ(levels, 3 * rows);
}

// Where the PDF went is in the event list, which is hidden while no
// measurement runs: the status line then says it too, in the program's language.
TEST_F(PrintedReportTest, APdfWrittenWhileIdleIsNamedInTheStatusLine) {
    // A main window object whose running flag, status slots and event list the producer reaches
    // through the registered services.
    test_support::MainWithRun main;
    RegisterMainWindowServices(&main);
    struct Case {
        int32_t programLang;
        bool running;
        const char* status;  // %1 the PDF; nullptr: the status line is left alone
    };
    const Case cases[] = {{2, false, "Report written to %1"},
                          {1, false, "Protokoll gespeichert unter %1"},
                          {2, true, nullptr}};
    for (const Case& c : cases) {
        // The report is always printed in English (2); only the program language changes, and the
        // status text follows it.
        language.store(c.programLang);
        main.running = c.running;
        // Marks the slot so that a status line left untouched can be told apart.
        main.statusSlots[2] = QStringLiteral("before");
        main.events.clear();
        const QString pdf = dir.filePath(QStringLiteral("told.pdf"));
        TAuswertung producer;
        ASSERT_TRUE(producer.DoProt(&store, false, 2, kAllReport, kNone, kNone, pdf));
        const QString expected = c.status ? QString::fromUtf8(c.status).arg(pdf) : QStringLiteral("before");
        EXPECT_EQ(main.statusSlots[2], expected) << c.programLang << c.running;
        // The event list gets its entry whether or not a measurement runs.
        EXPECT_EQ(main.events.size(), 1) << c.programLang << c.running;
    }
    // Unregistered so that no later test reaches main after it has gone.
    RegisterMainWindowServices(nullptr);
}

// One word from pdftotext -bbox with its box in points.
struct Word {
    double left, top, right, bottom;
    QString text;
};

// The words of one page with their boxes in points.
std::vector<Word> PageWords(const QString& pdf, int page) {
    const QString number = QString::number(page);
    const QString boxes = RunTool("pdftotext", {"-bbox", "-f", number, "-l", number, pdf, "-"});
    const QRegularExpression pattern(
        "<word xMin=\"([^\"]+)\" yMin=\"([^\"]+)\" xMax=\"([^\"]+)\" yMax=\"([^\"]+)\">([^<]*)</word>");
    std::vector<Word> words;
    // -bbox writes "&" as "&amp;"; only that entity is turned back.
    for (const QRegularExpressionMatch& m : pattern.globalMatch(boxes))
        words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble(), m.captured(5).replace("&amp;", "&")});
    return words;
}

// Returns the first word with exactly that text, or nullptr; the pointer is valid only while the
// vector stays unchanged.
const Word* FindWord(const std::vector<Word>& words, const QString& text) {
    const auto it = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
    return it == words.end() ? nullptr : &*it;
}

// Labels end a gap before the value column, values start in it (also the
// place of an event without address), and no word runs past the page
// frame's right edge: not a long remark, not a long file name.
TEST_F(PrintedReportTest, TextsKeepToTheirColumns) {
    // A copy, so the fixture store stays as loaded. The empty location and address with "---" as
    // place test the first value, and a 300-letter word and a 160-letter file name test the right
    // edge.
    TDaten scratch;
    store.CopyTo(scratch);
    scratch.SetLocationText("");
    scratch.SetAdresse("");
    scratch.SetPLZ("");
    scratch.SetORT("---");
    scratch.SetHinweisText("Before " + QString(300, 'w') + " after");
    scratch.SetSaveName(dir.filePath(QString(160, 'n') + ".VTM"));
    struct Case {
        int32_t lang;
        QStringList labelEnds;  // the last words of labels too long for one line of the label column
    };
    const Case cases[] = {{2, {"peak)", "Leq)", "MIA", "MIC"}}, {1, {"(Z)", "(Messpunkt)"}}};
    std::vector<double> headerRowSteps;
    for (const Case& c : cases) {
        const QString pdf = Out(QStringLiteral("columns_lang%1.pdf").arg(c.lang));
        QFile::remove(pdf);
        TAuswertung producer;
        ASSERT_TRUE(producer.DoProt(&scratch, false, c.lang, kAllReport, kNone, kNone, pdf));
        const int pages = PageCount(pdf);
        ASSERT_GE(pages, 2);
        std::vector<Word> all;
        for (int page = 1; page <= pages; ++page) {
            const std::vector<Word> words = PageWords(pdf, page);
            all.insert(all.end(), words.begin(), words.end());
        }
        // The location label's left edge marks the frame's left margin, and the event's first word
        // marks the value column.
        const Word* firstLabel = FindWord(all, GetLangTextFor(648, c.lang));  // "Location"
        const Word* eventName = FindWord(all, "Open");
        ASSERT_TRUE(firstLabel && eventName) << c.lang;
        const double valueColumn = eventName->left;
        // The page is taken as 595 pt wide, with the frame's right edge as far in from the right
        // as the first label is from the left.
        const double frameRight = 595.0 - firstLabel->left;

        // The place's "---" is the page's first.
        const std::vector<Word> first = PageWords(pdf, 1);
        const Word* placeValue = nullptr;
        // The topmost "---" on page 1 is the place's.
        for (const Word& w : first)
            if (w.text == "---" && (placeValue == nullptr || w.top < placeValue->top)) placeValue = &w;
        ASSERT_TRUE(placeValue) << c.lang;
        EXPECT_NEAR(placeValue->left, valueColumn, 0.5) << c.lang;
        const Word* hints = FindWord(all, "Before");
        ASSERT_TRUE(hints) << c.lang;
        EXPECT_NEAR(hints->left, valueColumn, 0.5) << c.lang;

        // The wrapped last word of each long label must still end more than 4 pt before the
        // values.
        for (const QString& end : c.labelEnds) {
            const Word* label = FindWord(all, end);
            ASSERT_TRUE(label) << c.lang << " " << end.toStdString();
            EXPECT_LT(label->right, valueColumn - 4) << c.lang << " " << end.toStdString();  // a blank's width apart
        }
        for (const Word& w : all)
            EXPECT_LE(w.right, frameRight + 0.5) << c.lang << " " << w.text.left(20).toStdString();
        // The end of the long remark is printed, so the 300 w were wrapped, not dropped.
        EXPECT_TRUE(PdfText(pdf).contains("w after")) << c.lang;
        // A wrapped label above the block table leaves its rows as they are.
        const std::vector<Word> second = PageWords(pdf, 2);
        const Word* startHeader = FindWord(second, "Start");
        ASSERT_TRUE(startHeader) << c.lang;
        // The header word of text 774 nearest above "Start"; its distance to "Start" must be the
        // same in both languages.
        double dateHeaderTop = -1;
        for (const Word& w : second)
            if (w.text == GetLangTextFor(774, c.lang) && w.top < startHeader->top) dateHeaderTop = std::max(dateHeaderTop, w.top);
        ASSERT_GT(dateHeaderTop, 0) << c.lang;
        headerRowSteps.push_back(startHeader->top - dateHeaderTop);
        // Pictures of the first two pages for viewing; nothing checks them.
        RunTool("pdftoppm", {"-r", "60", "-png", "-f", "1", "-l", "2", pdf, Out(QStringLiteral("columns_lang%1").arg(c.lang))});
    }
    ASSERT_EQ(headerRowSteps.size(), 2u);
    // German wraps different labels, yet the header rows' spacing matches within 0.5 pt.
    EXPECT_NEAR(headerRowSteps[0], headerRowSteps[1], 0.5);
}

TEST_F(PrintedReportTest, GraphPageAloneFillsFourFifthsTurned) {
    const QString pdf = Out("graph_page.pdf");
    QFile::remove(pdf);
    TAuswertung producer;
    // Only the graph is chosen, so the PDF has one page.
    ASSERT_TRUE(producer.DoProt(&store, false, 2, kNone, kAllGraph, kNone, pdf));
    ASSERT_EQ(PageCount(pdf), 1);

    const QString pngBase = Out("graph_page");
    // Rendered at 40 dpi as the single file pngBase + ".png".
    RunTool("pdftoppm", {"-r", "40", "-png", "-singlefile", pdf, pngBase});
    QImage page(pngBase + ".png");
    ASSERT_FALSE(page.isNull());
    // The graph's frame is the ink below the page frame's title box.
    int left = page.width(), right = -1, top = page.height(), bottom = -1;
    // Rows from 10% to 95% of the height skip the title box at the top and the bottom 5% of the
    // page.
    const int below = static_cast<int>(0.1 * page.height());
    const int above = static_cast<int>(0.95 * page.height());
    for (int y = below; y < above; ++y) {
        for (int x = 0; x < page.width(); ++x) {
            // Gray above 200 counts as paper; anything darker widens the box.
            if (qGray(page.pixel(x, y)) > 200) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    const double printableW = page.width();
    const double printableH = page.height();
    // The box must span 77% to 83% of each side, for example 308 to 332 px on a 400 px wide image.
    EXPECT_NEAR((right - left + 1) / printableW, 0.8, 0.03);
    EXPECT_NEAR((bottom - top + 1) / printableH, 0.8, 0.03);

    // Time labels run down the long side: same column, many rows.
    const QString boxes = RunTool("pdftotext", {"-bbox", pdf, "-"});
    // Only "hh:mm" words count as time labels; captures 1 and 2 are their left and top.
    QRegularExpression word("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\"[^>]*>(\\d\\d:\\d\\d)</word>");
    double minY = 1e9, maxY = -1, minX = 1e9, maxX = -1;
    int labels = 0;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        minX = std::min(minX, m.captured(1).toDouble());
        maxX = std::max(maxX, m.captured(1).toDouble());
        minY = std::min(minY, m.captured(2).toDouble());
        maxY = std::max(maxY, m.captured(2).toDouble());
        ++labels;
    }
    ASSERT_GE(labels, 3);
    // The labels' tops must spread over more than five times their lefts' spread (+1 so a single
    // column still gives a bound). They then stand under one another along the long side, which
    // shows the graph is turned.
    EXPECT_GT(maxY - minY, 5 * (maxX - minX + 1));
}

// The page number sits inside the header frame with white between its last
// digit and the frame's right line, on the rendered page.
TEST_F(PrintedReportTest, PageNumberStandsClearOfTheHeaderFrame) {
    for (const int32_t lang : {2, 1}) {
        const QString pdf = Out(QStringLiteral("page_number_lang%1.pdf").arg(lang));
        QFile::remove(pdf);
        TAuswertung producer;
        ASSERT_TRUE(producer.DoProt(&store, false, lang, kAllReport, kNone, kNone, pdf));
        const QString pngBase = Out(QStringLiteral("page_number_lang%1").arg(lang));
        constexpr double kPixelsPerPoint = 2.0;
        // 144 dpi is 2 px per point at 72 pt per inch, matching kPixelsPerPoint.
        RunTool("pdftoppm", {"-r", "144", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, pngBase});
        const QImage page(pngBase + ".png");
        ASSERT_FALSE(page.isNull());
        // Finds the word "1" that follows the trimmed page label (text 771); captures 1 to 3 are
        // its yMin, xMax and yMax.
        const QRegularExpression number(
            QStringLiteral("<word[^>]*>%1</word>\\s*<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" "
                           "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">1</word>")
                .arg(QRegularExpression::escape(GetLangTextFor(771, lang).trimmed())));
        const QRegularExpressionMatch m = number.match(RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"}));
        ASSERT_TRUE(m.hasMatch()) << lang;
        // Two pixels inside the digit's right edge, halfway down its box.
        const QPoint middle(static_cast<int>(m.captured(2).toDouble() * kPixelsPerPoint) - 2,
                            static_cast<int>((m.captured(1).toDouble() + m.captured(3).toDouble()) * 0.5 * kPixelsPerPoint));
        // From inside the digit outwards: its ink, then white, then the frame's line.
        auto whiteBeforeFrame = [&page](QPoint at, QPoint step) {
            // Ink is any pixel of the image darker than gray 128.
            auto ink = [&page](QPoint p) { return page.rect().contains(p) && qGray(page.pixel(p)) < 128; };
            while (page.rect().contains(at) && ink(at)) at += step;
            // After stepping past the digit's ink, the loop counts white pixels until ink comes
            // again.
            int white = 0;
            for (; page.rect().contains(at) && !ink(at); at += step) ++white;
            // Gives -1 when the walk leaves the image without meeting a line, which fails both
            // checks.
            return page.rect().contains(at) ? white : -1;
        };
        // At least 0.5% of the page width must be white to the right, and at least 2 px, one
        // point, below.
        EXPECT_GE(whiteBeforeFrame(middle, QPoint(1, 0)), 0.005 * page.width()) << "right, language " << lang;
        EXPECT_GE(whiteBeforeFrame(middle, QPoint(0, 1)), 2 * kPixelsPerPoint) << "below, language " << lang;
    }
}

TEST_F(PrintedReportTest, BusyPrinterAndFailedDrawingLeaveNoFile) {
    const QString pdf = dir.filePath("busy.pdf");
    {
        // A second job held open keeps the printer busy for the DoProt below.
        platform::PrintJob held;
        ASSERT_TRUE(held.Begin("other", dir.filePath("other.pdf")));
        // Answers the busy-printer message that follows.
        dialogs.ScriptMessage(platform::kMessageRight);
        TAuswertung producer;
        EXPECT_FALSE(producer.DoProt(&store, false, 2, kAllReport, kNone, kNone, pdf));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].textId, 953);
        EXPECT_EQ(dialogs.messages()[0].text, "The printer PDF file is still printing.");
        // No page was started, so the counter is still at its first page number.
        EXPECT_EQ(producer.PageCounter(), 1);
        held.Abort();
    }
    // The held job is aborted and the refused one never wrote, so no file stands at pdf.
    EXPECT_FALSE(QFileInfo::exists(pdf));

    TAuswertung failing;
    // Throws when the second page starts, midway through the job.
    failing.pageObserver = [](int32_t page) {
        if (page == 2) throw std::runtime_error("the store could not be read");
    };
    dialogs.ScriptMessage(platform::kMessageRight);
    EXPECT_FALSE(failing.DoProt(&store, false, 2, kAllReport, kAllGraph, kAllValues, pdf));
    // The job is closed after the failure, so later prints can start.
    EXPECT_FALSE(platform::Printing());
    // The message joins a fixed text and the exception's what() with CR LF.
    EXPECT_EQ(dialogs.messages().back().text, "The report could not be drawn.\r\nthe store could not be read");

    // The print job's reasons reach the user in the program's language.
    language.store(kLangGerman);
    const QString nowhere = dir.filePath("missing/report.pdf");
    dialogs.ScriptMessage(platform::kMessageRight);
    // The report language is 2, yet the message comes in German: it follows the program language.
    EXPECT_FALSE(failing.DoProt(&store, false, 2, kAllReport, kNone, kNone, nowhere));
    EXPECT_EQ(dialogs.messages().back().text,
              "Die Datei \"" + QDir::toNativeSeparators(nowhere) + "\" kann nicht geschrieben werden.");
    language.store(kLangEnglish);
    // Neither the failed jobs nor the aborted one left a PDF or a hidden .part file behind.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.pdf*", ".*.part"}, QDir::Files | QDir::Hidden).size(), 0);

    TAuswertung again;
    // The printer is free again, and a clean run gives 2 pages.
    EXPECT_TRUE(again.DoProt(&store, false, 2, kAllReport, kNone, kNone, pdf));
    EXPECT_EQ(PageCount(pdf), 2);

    dialogs.ScriptMessage(platform::kMessageRight);
    // A producer that has succeeded still reports a later failure.
    EXPECT_FALSE(again.DoProt(&store, false, 2, kAllReport, kNone, kNone, dir.filePath("gone/x.pdf")));
    EXPECT_TRUE(dialogs.messages().back().text.contains("cannot be written"));
}

// The hints of an older file may hold 25 full lines, more than a page's
// value column: they go on over the next page, none of them cut, and the
// report continues after them.
TEST_F(PrintedReportTest, HintsOfAnOlderFilePrintWholeOverThePages) {
    const QString file = dir.filePath("hints.vtm");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(old_files::WithFullHints(old_files::OldFile(9), 9));
    }
    dialogs.ScriptMessage(platform::kMessageRight);  // the file stays unconverted: "OK"
    TDaten old;
    // The whole file is loaded, hints included, before the report is drawn.
    ASSERT_EQ(old.LoadFromFile(file, kLoadEverything), kLoadDone);
    ASSERT_EQ(old.GetHinweisText(), old_files::FullHints());

    const QString pdf = Out("full_hints.pdf");
    QFile::remove(pdf);
    TAuswertung producer;
    ASSERT_TRUE(producer.DoProt(&old, false, 2, kAllReport, kNone, kNone, pdf));
    EXPECT_GE(PageCount(pdf), 3);
    const QString text = PdfText(pdf);
    // Walks forward from the hints' first line: each "Zeile nn" and "Ende nn" must come after the
    // last one found, so all 25 lines print whole and in order. std::max keeps at from going back
    // when a word is missing.
    qsizetype at = text.indexOf(QStringLiteral("Information Zeile 01 Pegel"));
    EXPECT_GE(at, 0) << text.toStdString();
    for (int n = 1; n <= 25; ++n) {
        const QString number = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        for (const QString& word : {QStringLiteral("Zeile ") + number, QStringLiteral("Ende ") + number}) {
            const qsizetype next = text.indexOf(word, at);
            EXPECT_GT(next, at) << word.toStdString();
            at = std::max(at, next);
        }
    }
    // The report goes on after the last hint line.
    EXPECT_GT(text.indexOf(QStringLiteral("Summary of results")), at);
    // Pictures of the first two pages for viewing; nothing checks them.
    RunTool("pdftoppm", {"-r", "50", "-png", "-f", "1", "-l", "2", pdf, Out("full_hints_page")});
}

// Two microphones whose reference one was never calibrated, and no
// calibration of the measuring one: the protocol makes up no date for either.
TEST_F(PrintedReportTest, CalibrationsNeverTakenPrintNoDate) {
    // No calibration time is set, and the reference microphone has no date either, as the assert
    // shows.
    store.SetKorrArt(3);
    store.SetCalTime(0.0);
    ASSERT_LE(store.GetVMicCalDate(), 0.0);
    const QString pdf = Out("never_calibrated.pdf");
    QFile::remove(pdf);
    TAuswertung producer;
    ASSERT_TRUE(producer.DoProt(&store, false, 2, kAllReport, kNone, kNone, pdf));
    const QString text = PdfText(pdf);
    // Text 732 gets kNoValue for both dates, and no date made from 0.0 appears.
    EXPECT_TRUE(text.contains(FillTextArguments(GetLangText(732), {kNoValue, kNoValue}))) << text.toStdString();
    EXPECT_FALSE(text.contains(DateText(0.0))) << text.toStdString();
}

TEST_F(PrintedReportTest, BadInputPrintsFramesAndDashes) {
    // A store with no measured data and a stop before its start, an event holding "%s %d" and a
    // line break, and 2500 w of hints.
    TDaten empty;
    empty.SetStartTime(report_fixture::kStart);
    empty.SetStopTime(report_fixture::kStart - 0.5);
    empty.SetKorrArt(3);
    empty.SetProtStatus(2, 0, 0);
    empty.SetFilter(0, 1);
    empty.SetSaveName("x");
    empty.SetUnterzeichner("A. B.");
    empty.SetVeranstaltung("100 %s %d\r\nsecond line");
    empty.SetHinweisText(QString(2500, QLatin1Char('w')));
    const QString pdf = Out("bad_input.pdf");
    QFile::remove(pdf);
    TAuswertung producer;
    ASSERT_TRUE(producer.DoProt(&empty, false, 2, kAllReport, kNone, kAllValues, pdf));
    const QString text = PdfText(pdf);
    // The event prints as written; its % signs are not read as format.
    EXPECT_TRUE(text.contains("100 %s %d")) << text.toStdString();
    EXPECT_TRUE(text.contains("---"));
    EXPECT_TRUE(text.contains("*** END OF LIST ***"));
    EXPECT_TRUE(text.contains("Signatory of the report A. B."));
    // With the save name "x", the report prints no "File:" line.
    EXPECT_FALSE(text.contains("File:"));
    EXPECT_TRUE(text.contains("Place, date, signature"));
}

}  // namespace

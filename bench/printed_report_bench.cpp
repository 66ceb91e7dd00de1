// The printed protocol of a 24-hour store (86,400 one-second values, 48
// blocks, 200 messages, all sections) written to PDF, against a peer in the
// same run: QPrinter writing as many pages, each with the page frame, and as
// many plain text lines as the protocol has value rows, one drawText each.
// Rounds alternate which side goes first; prints both medians, the pages, the
// ratio, the PDF sizes and the peak memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_main.h"
#include "platform/printer_port.h"
#include "reports/report_formatting.h"
#include "reports/report_producer.h"
#include "reports/report_store_fixture.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

const TPrintInfo kReport{false, true, true, true, true, true, true, true};
const TPrintInfo kSection{true, true, true, true, true, false, false, true};

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The peer: the frame of each page and the rows as plain lines.
void WritePeer(const QString& pdf, int pages, int lines) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&printer);
    const double scale = printer.resolution() / 100.0;
    painter.scale(scale, scale);
    const QRectF page(0, 0, printer.width() / scale, printer.height() / scale);
    const QFont title = TAuswertung::PaperFont("Arial", 25, false, printer.resolution());
    const QFont text = TAuswertung::PaperFont("Arial", 11, true, printer.resolution());
    const int perPage = (lines + pages - 1) / pages;
    int line = 0;
    for (int p = 0; p < pages; ++p) {
        if (p > 0) printer.newPage();
        const QRectF box(page.x() + 0.1 * page.width(), 0.02 * page.height(), 0.8 * page.width(), 0.062 * page.height());
        painter.setPen(QPen(Qt::black, 2.0));
        painter.drawRect(box);
        painter.setFont(title);
        painter.drawText(box, Qt::AlignCenter, "Measurement Log");
        painter.setFont(text);
        painter.drawText(box.translated(0, 0.04 * page.height()), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Page: %1").arg(p + 1));
        for (int i = 0; i < perPage && line < lines; ++i, ++line) {
            const double y = 0.13 * page.height() + i * 0.02 * page.height();
            painter.drawText(QPointF(0.13 * page.width(), y),
                             RoundedTimeText(report_fixture::kStart + line / 86400.0) +
                                 QStringLiteral("   94.5 dB   96.1 dB   121.3 dB   ---"));
        }
    }
}

void BM_PrintedReport24h(benchmark::State& state) {
    QTemporaryDir dir;
    report_fixture::Shape shape;
    shape.values = 86400;
    shape.secondsPerValue = 1;
    shape.blocks = 48;
    shape.messages = 200;
    TDaten store;
    report_fixture::FillHeader(store, shape);
    report_fixture::FillValues(store, shape);
    store.SetSaveName(dir.filePath("2026-12-10_Town Hall.VTM"));
    platform::SelectPrinter(platform::kPdfPrinterName);
    const QString ours = dir.filePath("protocol.pdf");
    const QString peer = dir.filePath("peer.pdf");
    // Rounds alternate which side goes first, so that first-use costs (the
    // heap's growth, fonts, the PDF engine's set-up) do not all fall on one.
    constexpr int kRounds = 4;
    std::vector<double> oursMs, peerMs;
    double oursRss = 0;
    int pages = 0;
    const auto runOurs = [&] {
        QElapsedTimer clock;
        clock.start();
        TAuswertung producer;
        if (!producer.DoProt(&store, false, kLangEnglish, kReport, kSection, kSection, ours)) return false;
        oursMs.push_back(clock.nsecsElapsed() / 1e6);
        if (oursRss == 0) oursRss = PeakRssMb();
        pages = producer.PageCounter() - 1;
        return true;
    };
    const auto runPeer = [&] {
        QElapsedTimer clock;
        clock.start();
        WritePeer(peer, pages, shape.values);
        peerMs.push_back(clock.nsecsElapsed() / 1e6);
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const bool oursFirst = round % 2 == 0;
            if (!oursFirst) runPeer();
            if (!runOurs()) {
                state.SkipWithError("the protocol was not printed");
                return;
            }
            if (oursFirst) runPeer();
            std::printf("round %d (%s first): veltaro %.0f ms, peer %.0f ms\n", round + 1,
                        oursFirst ? "veltaro" : "peer", oursMs.back(), peerMs.back());
        }
    }
    const double oursMb = QFileInfo(ours).size() / 1e6;
    const double peerMb = QFileInfo(peer).size() / 1e6;
    const double oursMedian = bench::Median(oursMs);
    const double peerMedian = bench::Median(peerMs);
    state.counters["veltaro_ms"] = oursMedian;
    state.counters["peer_ms"] = peerMedian;
    state.counters["ratio"] = oursMedian / peerMedian;
    state.counters["pages"] = pages;
    std::printf("24-hour protocol, %d pages, medians of %d alternating rounds: veltaro %.0f ms (PDF %.1f MB), "
                "peer %.0f ms (PDF %.1f MB), ratio %.2f, peak memory after the first protocol %.0f MB\n",
                pages, kRounds, oursMedian, oursMb, peerMedian, peerMb, oursMedian / peerMedian, oursRss);
}

}  // namespace

BENCHMARK(BM_PrintedReport24h)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunUnderQt<QApplication>(argc, argv, [] { language.store(kLangEnglish); });
}

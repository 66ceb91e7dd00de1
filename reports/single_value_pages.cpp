// The single-value pages of the printed protocol: every stored value in a
// shaded table with a date row at each new day, frames around values over a
// forced limit, the end-of-list line and the signature block.
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/printer_port.h"
#include "reports/report_formatting.h"
#include "reports/report_producer.h"
#include "store/measurement_store.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

const QColor kShading(0, 0, 0, 15);

double Round(double x) { return std::nearbyint(x); }
int64_t DayOf(double t) { return static_cast<int64_t>(std::floor(t)); }

// Right-aligned cells: every text ends at its column's x, centred in the row.
// The cells of a row go to the page as one run of glyphs, so that a row is
// one text object of the PDF rather than one per cell. A text that repeats
// (the levels and the clip texts, all through a long measurement) is shaped
// once; one met once (a time of day) is shaped and placed without being kept.
class CellWriter {
public:
    enum Repeats { kRepeats, kOnce };

    CellWriter(QPainter& gr, const QFont& font) : gr_(gr), font_(font) {
        const QFontMetricsF metrics(font, gr.device());
        ascent_ = metrics.ascent();
        height_ = metrics.height();
    }

    double Width(const QString& text) { return ShapeOf(text).width; }
    void Add(const QString& text, double right, double top, double height, Repeats repeats = kRepeats) {
        if (repeats == kOnce) {
            Place(Shape(text), right, top, height);
            return;
        }
        Place(ShapeOf(text), right, top, height);
    }
    // Draws the cells added since the last call.
    void Flush() {
        gr_.setPen(Qt::black);
        for (Run& run : row_) {
            if (run.glyphs.isEmpty()) continue;
            QGlyphRun glyphs;
            glyphs.setRawFont(run.font);
            glyphs.setGlyphIndexes(run.glyphs);
            glyphs.setPositions(run.positions);
            gr_.drawGlyphRun(QPointF(), glyphs);
            run.glyphs.clear();
            run.positions.clear();
        }
    }

private:
    // Glyphs of one font, positioned from the text's start on its baseline.
    struct Run {
        QRawFont font;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    struct Shaped {
        QList<Run> runs;
        double width = 0;
    };

    void Place(const Shaped& shaped, double right, double top, double height) {
        const QPointF origin(right - shaped.width, top + (height - height_) / 2 + ascent_);
        for (const Run& run : shaped.runs) {
            Run& row = RowRunFor(run.font);
            row.glyphs += run.glyphs;
            const qsizetype first = row.positions.size();
            row.positions += run.positions;
            QPointF* placed = row.positions.data() + first;
            for (qsizetype i = 0; i < run.positions.size(); ++i) placed[i] += origin;
        }
    }

    // A bound for a store whose levels seldom repeat.
    static constexpr size_t kCacheLimit = 4096;

    // Qt's string hash with its random seed measured seven times the cost of
    // FNV-1a on these short texts; they are our own, so no input can be
    // chosen to crowd one bucket.
    struct TextHash {
        size_t operator()(const QString& text) const noexcept {
            uint64_t hash = 14695981039346656037ull;
            for (const QChar c : text) hash = (hash ^ c.unicode()) * 1099511628211ull;
            return static_cast<size_t>(hash);
        }
    };

    const Shaped& ShapeOf(const QString& text) {
        const auto known = shaped_.find(text);
        if (known != shaped_.end()) return known->second;
        if (shaped_.size() >= kCacheLimit) shaped_.clear();
        return shaped_.emplace(text, Shape(text)).first->second;
    }
    Shaped Shape(const QString& text) const {
        QTextLayout layout(text, font_, gr_.device());
        // Without the cache the glyphs would be shaped again when read.
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        Shaped shaped;
        if (!line.isValid()) return shaped;
        shaped.width = line.horizontalAdvance();
        const QPointF toBaseline(0, -line.ascent());
        for (const QGlyphRun& glyphs : line.glyphRuns()) {
            Run run{glyphs.rawFont(), glyphs.glyphIndexes(), {}};
            for (const QPointF& at : glyphs.positions()) run.positions.append(at + toBaseline);
            shaped.runs.append(std::move(run));
        }
        return shaped;
    }
    Run& RowRunFor(const QRawFont& font) {
        for (Run& run : row_)
            if (run.font == font) return run;
        row_.append(Run{font, {}, {}});
        return row_.last();
    }

    QPainter& gr_;
    QFont font_;
    double ascent_ = 0;
    double height_ = 0;
    std::unordered_map<QString, Shaped, TextHash> shaped_;
    QList<Run> row_;
};

}  // namespace

void TAuswertung::PrintProtokoll(const TPrintObjects& job, TDaten* Daten, bool isMarkMax, bool bwLeq, bool bwLeqk,
                                 bool bwPeak, bool doNewPage) {
    if (Daten == nullptr) return;
    TDaten& d = *Daten;
    QPainter& gr = *job.gr;
    const int32_t laId = job.langId;
    const int decimals = d.GetNKS();
    const QRectF fullR = job.fullR;
    const double H = fullR.height();
    bool shading = false;

    if (doNewPage) job.job->NewPage();

    QStringList headers{GetLangTextFor(835, laId)};
    if (bwLeqk) headers << d.GetLEQKLabel(laId);
    if (bwLeq) headers << d.GetLEQLabel(laId);
    if (bwPeak) headers << d.GetPeakLabel();
    headers << GetLangTextFor(764, laId);
    const int n = static_cast<int>(headers.size());

    CellWriter cells(gr, job.FontBold);
    QRectF rl;
    std::vector<double> columnX(n);
    const QString note = GetLangTextFor(848, laId);

    const auto drawBand = [&] {
        rl.moveTop(rl.y() + 0.01 * H);
        rl.setHeight(0.02 * H);
        gr.setPen(job.PenFrame);
        gr.setBrush(kShading);
        gr.drawRect(rl);
        gr.setBrush(Qt::NoBrush);
        const double y = Round(rl.y() + 0.1 * rl.height());
        for (int i = 0; i < n; ++i) cells.Add(headers[i], columnX[i], y, rl.height());
        cells.Flush();
        gr.setFont(fGraph);
        const QRectF noteBox = gr.boundingRect(fullR, Qt::AlignLeft | Qt::AlignBottom, note);
        gr.drawText(QRectF(fullR.x() + 0.1 * fullR.width(), fullR.y(), noteBox.width() + 1,
                           0.99 * H - noteBox.height()),
                    Qt::AlignLeft | Qt::AlignBottom, note);
    };
    const auto frame = [&] {
        NewPage(gr, job.PenFrame, fullR, job.FontBold, d.GetSaveName(), false, laId, rl);
    };

    frame();
    // The right edges share 13 % to 97 % of the line evenly after the header widths.
    double widths = 0;
    for (int i = 1; i < n; ++i) widths += cells.Width(headers[i]);
    const double gap = (0.84 * rl.width() - widths) / (n - 1);
    columnX[0] = Round(rl.x() + 0.13 * rl.width());
    columnX[n - 1] = Round(rl.x() + 0.97 * rl.width());
    for (int i = 1; i < n - 1; ++i) columnX[i] = columnX[i - 1] + cells.Width(headers[i]) + gap;
    drawBand();

    const double pageBottom = Round((fullR.height() + fullR.y()) * 0.9);
    const double limit1 = Round(pageBottom - rl.height());
    const double limit2 = Round(pageBottom - 5 * rl.height());

    const TForcedLimits limits(d);

    const int32_t count = d.GetWerteAnzahl();
    int32_t index = 0;
    TSaveIT6 wert = count > 0 ? d.GetWert(0) : TSaveIT6{};
    bool newDay = true;
    int64_t shownDay = 0;
    bool previousMarked = false;
    double frameBottom = 0;
    const auto shade = [&] {
        if (shading) gr.fillRect(rl, kShading);
        shading = !shading;
    };
    while (index < count) {
        rl.moveTop(Round(rl.y() + rl.height()));
        shade();
        if (newDay) {
            cells.Add(DateText(wert.TimeStamp), columnX[0], Round(rl.y()), rl.height(), CellWriter::kOnce);
            cells.Flush();
            shownDay = DayOf(wert.TimeStamp);
            rl.moveTop(Round(rl.y() + rl.height()));
            shade();
        }
        const double y = Round(rl.y());
        int column = 0;
        cells.Add(RoundedTimeText(wert.TimeStamp), columnX[column++], y, rl.height(), CellWriter::kOnce);
        if (bwLeqk) cells.Add(ReportLevelText(wert.LeqK, decimals), columnX[column++], y, rl.height());
        if (bwLeq) cells.Add(ReportLevelText(wert.leq, decimals), columnX[column++], y, rl.height());
        if (bwPeak) cells.Add(ReportLevelText(wert.Peak, decimals), columnX[column++], y, rl.height());
        cells.Add(FormatSampleDuration(wert.clipCount), columnX[column], y, rl.height());
        cells.Flush();

        const bool marked = isMarkMax && limits.Exceeded(wert);
        if (marked) {
            gr.setPen(job.PenFrame);
            gr.setBrush(Qt::NoBrush);
            const double bottom = rl.y() + rl.height();
            if (previousMarked) {
                gr.drawLine(QPointF(rl.x(), frameBottom), QPointF(rl.x(), bottom));
                gr.drawLine(QPointF(rl.x(), bottom), QPointF(rl.x() + rl.width(), bottom));
                gr.drawLine(QPointF(rl.x() + rl.width(), bottom), QPointF(rl.x() + rl.width(), frameBottom));
            } else {
                gr.drawRect(rl);
            }
            frameBottom = bottom;
        }
        previousMarked = marked;

        ++index;
        if (index < count) {
            wert = d.GetWert(index);
            newDay = DayOf(wert.TimeStamp) != shownDay;
        }
        bool pageBreak = false;
        if (index > count - 10) pageBreak = rl.y() > limit2 && index < count - 1;
        else pageBreak = rl.y() > pageBottom || (newDay && rl.y() > limit1);
        if (pageBreak) {
            job.job->NewPage();
            frame();
            drawBand();
            shading = false;
            previousMarked = false;
        }
    }

    rl.moveTop(rl.y() + rl.height());
    gr.setFont(job.FontBold);
    gr.setPen(Qt::black);
    gr.drawText(rl, Qt::AlignCenter, GetLangTextFor(836, laId));

    rl.moveTop(fullR.y() + 0.87 * H);
    gr.setFont(job.FontNormal);
    gr.drawText(rl, Qt::AlignLeft | Qt::AlignBottom, GetLangTextFor(767, laId));
    const double lineY = fullR.y() + 0.95 * H;
    gr.setPen(job.PenFrame);
    gr.drawLine(QPointF(rl.x(), lineY), QPointF(rl.x() + 0.6 * fullR.width(), lineY));
    const QString signatory = d.GetUnterzeichner();
    if (signatory.size() >= 2) {
        rl.moveTop(lineY);
        gr.setPen(Qt::black);
        gr.drawText(rl, Qt::AlignLeft | Qt::AlignBottom, signatory);
    }
}

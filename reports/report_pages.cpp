// The report pages of the printed protocol: event, measurement, corrections,
// calibration and information on page 1; results, corrections used, the
// interval-block table, special events, signature and page count after it.
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <vector>

#include "platform/date_time.h"
#include "platform/printer_port.h"
#include "reports/report_formatting.h"
#include "reports/report_producer.h"
#include "store/measurement_store.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

constexpr double kLineGap = 2.0;  // 1/100 inch between lines
constexpr double kColumnGap = 0.01;  // of the page width, between a label and its value

// The test is strict: a time equal to the bound counts as not above it.
bool Above(double t, double bound) { return t > bound; }

// Lines break between words; a word wider than its box breaks inside, so
// that no text runs out of its column or off the page.
const QTextOption& WrappedText() {
    // The option is built once, on the first call, and the same instance is returned to every
    // caller after that.
    static const QTextOption option = [] {
        QTextOption o(Qt::AlignLeft | Qt::AlignTop);
        o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        return o;
    }();
    return option;
}

// Where a long value may be cut: after a line break or a blank.
bool IsCutAfter(QChar c) { return c == u'\n' || c == u' '; }

// The length includes the cut character itself: "ab cd" gives 3. A text with no blank or line
// break gives its whole length.
qsizetype FirstWordLength(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (IsCutAfter(text[i])) return i + 1;
    }
    return text.size();
}

// Lays out the report pages line by line. rl_ is the current line and moves down the page.
// valueRect_ is the value column, whose top is kept equal to rl_'s top. B_ is the last measured
// box; EnsureRoom and the block table read it. Every move of rl_ is followed by SyncValueRect, so
// labels and values stay on the same line.
class ReportPageWriter {
public:
    ReportPageWriter(TAuswertung& owner, const TPrintObjects& job, TDaten& d, const TPrintInfo& pInfo)
        : owner_(owner), job_(job), gr_(*job.gr), d_(d), p_(pInfo), q_(ReportQuantitiesOf(d)) {
        W_ = job.fullR.width();
        H_ = job.fullR.height();
        // The value column starts at 38% of the page width and is 52% wide. Its 40% height is the
        // most that one box may hold; taller values go to PrintLongLabelLine. For W = 800 it is
        // 416 wide.
        valueRect_ = QRectF(job.fullR.x() + 0.38 * W_, 0, 0.52 * W_, 0.4 * H_);
    }

    void PageOne();
    void PageTwo(bool singleValues, bool graph);

private:
    QString T(int32_t id) const { return GetLangTextFor(id, job_.langId); }
    QString Level(double x) const { return x > 0 ? ReportLevelText(x, 0) : kNoValue; }

    QRectF Measure(const QFont& font, const QRectF& box, const QString& text) {
        gr_.setFont(font);
        QRectF b = gr_.boundingRect(box, text, WrappedText());
        // The measured height is clamped to the box, matching the clipping in Draw, so B_ never
        // claims more height than was drawn.
        if (b.height() > box.height()) b.setHeight(box.height());
        return b;
    }
    // Text stays inside its box, however long a user's text is.
    void Draw(const QFont& font, const QRectF& box, const QString& text) {
        gr_.setFont(font);
        gr_.setPen(Qt::black);
        // save and restore keep the clip local to this text; IntersectClip also keeps any clip
        // that is already set.
        gr_.save();
        gr_.setClipRect(box, Qt::IntersectClip);
        gr_.drawText(box, text, WrappedText());
        gr_.restore();
    }
    void SyncValueRect() { valueRect_.moveTop(rl_.y()); }
    void AddLineGap() {
        // The line gap is 0.3% of the page height.
        rl_.moveTop(rl_.y() + 0.003 * H_);
        SyncValueRect();
    }
    void EnsureRoom() {
        // A new page starts when B_'s bottom passes 95% of the page height, so B_ must be measured
        // at the line's current top before this call.
        if (B_.y() + B_.height() > 0.95 * H_) StartNextPage();
    }
    void StartNextPage() {
        job_.job->NewPage();
        owner_.NewPage(gr_, job_.PenFrame, job_.fullR, job_.FontBold, job_.fileName, job_.ownPreset, job_.langId, rl_);
        SyncValueRect();
    }
    void PrintHeading(const QString& text) {
        AddLineGap();
        // The heading box is 4% of the page tall, and the next line moves down by the measured
        // height only. There is no room check here.
        rl_.setHeight(0.04 * H_);
        B_ = Measure(job_.FontBold, rl_, text);
        Draw(job_.FontBold, rl_, text);
        rl_.moveTop(rl_.y() + B_.height() + kLineGap);
        SyncValueRect();
    }
    // The label's column: from the line's start to a gap before the values.
    QRectF LabelRect(double height) const {
        // The label's width is the space from the line's left edge to 1% of the page width before
        // the value column.
        return QRectF(rl_.x(), rl_.y(), valueRect_.x() - kColumnGap * W_ - rl_.x(), height);
    }
    double LabelHeight(const QString& label) {
        gr_.setFont(job_.FontNormal);
        // An empty label counts as height 0, so it never makes a line taller. The 1.0e6 box height
        // lets the label wrap to its full height.
        return label.isEmpty() ? 0.0 : gr_.boundingRect(LabelRect(1.0e6), label, WrappedText()).height();
    }
    // A line of a label and its value (measured into B), as tall as the
    // taller of the two.
    void DrawLabelAndValue(const QString& label, const QString& value) {
        // Precondition: B_ holds the value measured into valueRect_. Example: a label that wraps
        // to three lines of 12 next to a one-line value gives a 36-tall line.
        const double valueHeight = B_.height();
        const double height = std::max(LabelHeight(label), valueHeight);
        B_.setHeight(height);
        EnsureRoom();
        rl_.setHeight(height);
        Draw(job_.FontNormal, LabelRect(height), label);
        Draw(job_.FontBold, valueRect_, value);
        B_ = LineFoot(height, valueHeight);
        rl_.moveTop(rl_.y() + height + kLineGap);
        SyncValueRect();
    }
    // The box of a line's value moved to the line's foot: what follows (the
    // block table sizes its rows by it) starts below a wrapped label too.
    QRectF LineFoot(double lineHeight, double valueHeight) const {
        // The box's bottom equals the line's bottom: a 12-tall value on a 36-tall line gives a box
        // from 24 to 36 below the line's top.
        return QRectF(valueRect_.x(), rl_.y() + lineHeight - valueHeight, valueRect_.width(), valueHeight);
    }
    void PrintLabelLine(const QString& label, const QString& value) {
        const QString trimmed = platform::Trim(value);
        // Values with fewer than two characters after trimming, including empty ones, print as
        // kNoValue.
        const QString shown = trimmed.size() < 2 ? kNoValue : trimmed;
        SyncValueRect();
        // Only values taller than the 40% value column go the long way. All others are measured
        // and drawn in one box.
        if (ValueHeight(shown) > valueRect_.height()) {
            PrintLongLabelLine(label, shown);
            return;
        }
        B_ = Measure(job_.FontBold, valueRect_, shown);
        DrawLabelAndValue(label, shown);
    }
    void PrintIdLine(int32_t id, const QString& value) { PrintLabelLine(T(id), value); }
    // The height of value wrapped in the value column, however tall.
    double ValueHeight(const QString& value) {
        gr_.setFont(job_.FontBold);
        const QRectF unbounded(valueRect_.x(), valueRect_.y(), valueRect_.width(), 1.0e6);
        return gr_.boundingRect(unbounded, value, WrappedText()).height();
    }
    void PrintLongLabelLine(const QString& label, QString rest);
    qsizetype FittingHead(const QString& text, double room);
    void PrintParagraph(const QString& text) {
        QRectF box = rl_;
        // A paragraph spans the full line width, capped at 40% of the page height.
        box.setHeight(0.4 * H_);
        B_ = Measure(job_.FontNormal, box, text);
        EnsureRoom();
        // The box is moved to rl_'s top after EnsureRoom, so a paragraph that forced a new page is
        // drawn at that page's top.
        box.moveTop(rl_.y());
        Draw(job_.FontNormal, box, text);
        rl_.moveTop(rl_.y() + B_.height() + kLineGap);
        SyncValueRect();
    }
    QString QuantityLabel(int32_t display) const {
        switch (display) {
        case 0: return d_.GetLEQLabel(job_.langId);
        case 1: return d_.GetLEQKLabel(job_.langId);
        // Any display other than 0 or 1 is taken as the peak quantity.
        default: return d_.GetPeakLabel();
        }
    }
    bool PrintFlag(int32_t display) const { return display == 0 ? p_.leq : display == 1 ? p_.leqK : p_.peak; }
    void MaximumOf(int32_t display, double& value, double& time) const {
        value = display == 0 ? maxima_.maxLeqVal : display == 1 ? maxima_.maxLeqKVal : maxima_.maxPeakVal;
        time = display == 0 ? maxima_.maxLeqTime : display == 1 ? maxima_.maxLeqKTime : maxima_.maxPeakTime;
    }
    QString MaximumText(int32_t display) const {
        double value = 0;
        double time = 0;
        MaximumOf(display, value, time);
        // A maximum that is zero, negative or NaN prints as kNoValue instead of a level and time.
        if (!(value > 0)) return kNoValue;
        return ReportLevelText(value, 0) + QStringLiteral(", ") + DateTimeText(time);
    }
    int32_t LimitOf(int32_t display) const {
        return display == 0 ? d_.GetMaxLEQ() : display == 1 ? d_.GetMaxLeqK() : d_.GetMaxPeak();
    }
    QString ReferenceLevel(double level, const QString& unit) const {
        return FixedSignificant(level, 4, 1) + unit;
    }
    QString CorrectionText(int32_t id) const {
        const double k = d_.GetKorr(id);
        // A correction of -100 or less prints as kNoValue. Other corrections show as signed dB
        // with 5 significant digits and 3 decimals.
        return k > -100 ? FormatSignedDb(k, 5, 3) : kNoValue;
    }

    void LocationBlock();
    void CorrectionSection();
    void CalibrationSection();
    void BlockTable();
    void BlockTableHeader();
    void LayoutBlockColumns();
    void DrawColumns(const std::array<QString, 4>& texts, bool fourth);
    QString BlockValue(int32_t display, const TBlockDaten8& block) const;

    TAuswertung& owner_;
    const TPrintObjects& job_;
    QPainter& gr_;
    TDaten& d_;
    const TPrintInfo& p_;
    TReportQuantities q_;
    double W_ = 0;
    double H_ = 0;
    QRectF rl_;
    QRectF valueRect_;
    QRectF B_;
    std::array<QRectF, 4> columns_;
    TMaxInfo maxima_;
    // This is the sum of the blocks' clip counts when the file is interval-based, and otherwise
    // the store's own clip count. It decides whether the special-events section appears.
    int64_t clipTotal_ = 0;
    // Set once any block remark starts with "Delta". It adds the footnote below the block table.
    bool marked_ = false;
};

// A value taller than its column's box (the hints of an older file fill
// pages) is printed whole: it goes on over the following pages, cut between
// lines or words, with the label on its first piece.
void ReportPageWriter::PrintLongLabelLine(const QString& label, QString rest) {
    QString shownLabel = label;
    bool atPageTop = false;
    while (!rest.isEmpty()) {
        // The room is what is left between the line's top and 95% of the page height.
        qsizetype n = FittingHead(rest, 0.95 * H_ - rl_.y());
        // If nothing fits below the current line, one new page is tried before giving up on
        // fitting. atPageTop makes sure the loop never starts two pages in a row without drawing.
        if (n == 0 && !atPageTop) {
            StartNextPage();
            atPageTop = true;
            continue;
        }
        if (n == 0) {
            // Not even one word fits a whole page: it is drawn as far as it goes.
            n = FirstWordLength(rest);
        }
        const QString piece = platform::TrimRight(rest.left(n));
        // Every pass removes at least one character or starts a page with atPageTop set, so the
        // loop always ends.
        rest = platform::TrimLeft(rest.mid(n));
        const double height = std::max(ValueHeight(piece), LabelHeight(shownLabel));
        rl_.setHeight(height);
        SyncValueRect();
        const QRectF pieceRect(valueRect_.x(), rl_.y(), valueRect_.width(), height);
        Draw(job_.FontNormal, LabelRect(height), shownLabel);
        Draw(job_.FontBold, pieceRect, piece);
        B_ = LineFoot(height, ValueHeight(piece));
        rl_.moveTop(rl_.y() + height + kLineGap);
        SyncValueRect();
        // The label is drawn only beside the first piece; later pieces get an empty label of
        // height 0.
        shownLabel.clear();
        atPageTop = false;
        if (!rest.isEmpty()) {
            // FittingHead already took as much as fits on the page, so each remaining piece starts
            // on a fresh page.
            StartNextPage();
            atPageTop = true;
        }
    }
}

// The length of the longest head of text, ending at a line break, a blank or
// the text's end, whose wrapped height fits into room; 0 when none does.
qsizetype ReportPageWriter::FittingHead(const QString& text, double room) {
    // Each candidate head ends just after a blank or line break, and the text's end is always the
    // last candidate. Example: "aa bb cc" gives cuts 3, 6 and 8.
    std::vector<qsizetype> cuts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (IsCutAfter(text[i])) cuts.push_back(i + 1);
    }
    if (cuts.empty() || cuts.back() != text.size()) cuts.push_back(text.size());
    qsizetype fits = 0;
    size_t low = 0, high = cuts.size();
    // The binary search assumes that a longer head is never shorter when wrapped, and it finds the
    // last cut that still fits.
    while (low < high) {
        const size_t mid = (low + high) / 2;
        // Each head is measured with its trailing blank or line break trimmed, so a cut does not
        // add an empty line to its height.
        if (ValueHeight(platform::TrimRight(text.left(cuts[mid]))) <= room) {
            fits = cuts[mid];
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return fits;
}

void ReportPageWriter::LocationBlock() {
    const TEventPlace place = EventPlaceOf(d_);
    QStringList lines;
    if (!place.name.isEmpty()) lines << place.name;
    // Street and town are joined with ", " only when both are present. A town alone gives just the
    // town, and both empty give an empty text, which is then skipped.
    const QString street = place.street.isEmpty() || place.town.isEmpty()
                               ? place.street + place.town
                               : place.street + QStringLiteral(", ") + place.town;
    if (!street.isEmpty()) lines << street;
    const QString value = lines.isEmpty() ? kNoValue : lines.join(QLatin1Char('\n'));
    SyncValueRect();
    // B_ is measured into the value column here because DrawLabelAndValue needs it as its
    // precondition.
    B_ = Measure(job_.FontBold, valueRect_, value);
    DrawLabelAndValue(T(648), value);
}

void ReportPageWriter::PageOne() {
    // Page one begins with the owner's page header, which receives rl_, and the value column is
    // then realigned to rl_'s top.
    owner_.NewPage(gr_, job_.PenFrame, job_.fullR, job_.FontBold, job_.fileName, job_.ownPreset, job_.langId, rl_);
    SyncValueRect();
    PrintHeading(T(719));
    LocationBlock();
    PrintIdLine(646, d_.GetVeranstaltung());
    PrintIdLine(720, Above(d_.GetStartTime(), 10) ? DateText(d_.GetStartTime()) : kNoValue);
    PrintIdLine(647, d_.GetVeranstalter());
    PrintIdLine(721, d_.GetZeitraum());
    PrintHeading(T(722));
    PrintIdLine(654, d_.GetMessFirma());
    PrintIdLine(655, d_.GetUnterzeichner());
    // A contact or team shorter than two characters leaves out its whole line, instead of printing
    // kNoValue as PrintIdLine would.
    if (d_.GetPAKontakt().size() >= 2) PrintIdLine(656, d_.GetPAKontakt());
    if (d_.GetPATeam().size() >= 2) PrintIdLine(749, d_.GetPATeam());
    PrintIdLine(723, Above(d_.GetStartTime(), 0) ? DateTimeText(d_.GetStartTime()) : kNoTime);
    PrintIdLine(724, Above(d_.GetStopTime(), 0) ? DateTimeText(d_.GetStopTime()) : kNoTime);
    PrintIdLine(750, d_.GetPAText());
    CorrectionSection();
    CalibrationSection();
    PrintHeading(T(745));
    AddLineGap();
    PrintIdLine(741, d_.GetLimitText());
    AddLineGap();
    PrintIdLine(742, T(101) + QStringLiteral(", Version: ") + VersionText(d_.GetVTVersion()));
    PrintIdLine(743, d_.GetSoundCard());
    PrintIdLine(744, FixedSignificant(d_.GetRechMax(), 3, 0) + QStringLiteral(" dB"));
    AddLineGap();
    PrintIdLine(745, d_.GetHinweisText());
}

void ReportPageWriter::CorrectionSection() {
    PrintHeading(T(728));
    const int32_t method = d_.GetKorrArt();
    // Only bit 2 of the copy mode is tested; when it is set, the source of copied corrections is
    // printed as a label and value line.
    if ((d_.GetCopyMode() & 2) != 0) {
        SyncValueRect();
        B_ = Measure(job_.FontBold, valueRect_, d_.GetCopyKorFrom());
        DrawLabelAndValue(T(727), d_.GetCopyKorFrom());
    }
    EnsureRoom();
    // A correction method other than 1, 2 or 3 prints kNoValue as its paragraph.
    QString paragraph = kNoValue;
    if (method == 1) paragraph = T(730);
    else if (method == 2) paragraph = T(731);
    else if (method == 3) {
        const double vmic = d_.GetVMicCalDate();
        // The text's two placeholders receive the date and the rounded time, or kNoValue in both
        // when no time was taken.
        paragraph = FillTextArguments(T(732), TakenOnAtTexts(vmic));
    }
    PrintParagraph(paragraph);

    const TFilterStatus status = d_.GetFilterStatus();
    if (status.timeCount == 1) {
        // With one time count, a single correction is printed: 1 when A is used, otherwise 2 when
        // C is used, and otherwise 4.
        const int32_t id = status.useA ? 1 : status.useC ? 2 : 4;
        PrintIdLine(725, d_.GetKorrText(id));
        // The label of the time line depends on whether the method is 2.
        PrintIdLine(method == 2 ? 1018 : 1067, TakenAtText(d_.GetKorrTime(id)));
        AddLineGap();
    } else {
        const struct {
            bool used;
            const char* mark;
            int32_t id;
        } places[] = {{status.useA, " MIA", 1}, {status.useC, " MIC", 2}, {status.useF, " MI", 4}};
        for (const auto& place : places) {
            if (!place.used) continue;
            PrintLabelLine(T(725) + QLatin1String(place.mark), d_.GetKorrText(place.id));
            PrintIdLine(1067, TakenAtText(d_.GetKorrTime(place.id)));
            // A gap follows the 1 and 2 entries but not entry 4, the last in the list.
            if (place.id != 4) AddLineGap();
        }
    }
    if (method != 2) {
        // Correction 8 is printed for every method except 2, and its time only for method 3.
        PrintIdLine(726, d_.GetKorrText(8));
        if (method == 3) PrintIdLine(1067, TakenAtText(d_.GetKorrTime(8)));
    }
}

void ReportPageWriter::CalibrationSection() {
    PrintHeading(T(430));
    const int32_t kind = d_.GetCalArt();
    // Any calibration kind other than 0 or 1 gets the same third text.
    PrintParagraph(kind == 0 ? T(733) : kind == 1 ? T(734) : T(718));
    PrintIdLine(735, d_.GetCalText());
    const double calTime = d_.GetCalTime();
    PrintIdLine(736, TakenAtText(calTime));
    if (d_.GetPrecision() > 0) PrintIdLine(1076, AccuracyClassText(d_.GetPrecision(), job_.langId));
    if (d_.GetSplRef(1) > 0) PrintIdLine(1192, ReferenceLevel(d_.GetSplRef(1), QStringLiteral("dB")));

    const double before = d_.GetOffTimeVor();
    const double after = d_.GetOffTimeNach();
    // The check section appears only when the time before or the time after is later than the
    // calibration.
    if (!(before > calTime) && !(after > calTime)) return;
    PrintHeading(T(1087));
    PrintIdLine(1019, d_.GetOffDeviceText());
    // The before part needs a time above 10, not one later than the calibration, so it can also
    // print when only the after time triggered the section.
    if (Above(before, 10)) {
        PrintIdLine(1111, LocalDateTimeText(before));
        // The day fraction is converted to milliseconds (86,400,000 per day). A gap of 1 ms or
        // less means the calibration itself, so text 1106 is shown with an empty label instead of
        // a reference and deviation.
        if (std::fabs(before - calTime) * 86400000.0 <= 1.0) {
            PrintLabelLine(QString(), T(1106));
        } else {
            if (d_.GetSplRef(3) > 0) PrintIdLine(1192, ReferenceLevel(d_.GetSplRef(3), QStringLiteral("dB")));
            PrintIdLine(1193, FormatDeviationDb(d_.GetOffValVor()));
        }
        AddLineGap();
    }
    if (after > calTime) {
        PrintIdLine(1112, LocalDateTimeText(after));
        if (d_.GetSplRef(4) > 0) PrintIdLine(1192, ReferenceLevel(d_.GetSplRef(4), QStringLiteral(" dB")));
        PrintIdLine(1193, FormatDeviationDb(d_.GetOffValNach()));
        AddLineGap();
    }
    if (before > calTime && after > calTime) {
        // The drift is after minus before: a deviation of -0.2 before and +0.3 after prints as a
        // positive 0.5 dB.
        PrintIdLine(1105, FormatDeviationDb(d_.GetOffValNach() - d_.GetOffValVor()));
        AddLineGap();
    }
}

void ReportPageWriter::PageTwo(bool singleValues, bool graph) {
    StartNextPage();
    PrintHeading(T(746));
    // The maxima are loaded before any MaximumText call below reads them.
    maxima_ = d_.GetMaxData();
    for (int32_t display = 0; display <= 2; ++display) {
        // A quantity gets its heading, limit and maximum only when it is both selected for
        // printing and forced into the protocol.
        if (!PrintFlag(display) || !d_.ForceProt(display)) continue;
        PrintHeading(QuantityLabel(display));
        PrintIdLine(753, FixedSignificant(LimitOf(display), 3, 0) + QStringLiteral(" dB"));
        PrintIdLine(822, MaximumText(display));
    }
    bool informative = p_.l120 || p_.lFull;
    // The informative section appears when either extra level is selected or any printed quantity
    // is marked informative. Otherwise only a line gap is added.
    for (int32_t display = 0; display <= 2; ++display) informative |= PrintFlag(display) && d_.ProtInfo(display);
    if (informative) {
        PrintHeading(T(831));
        for (int32_t display = 0; display <= 2; ++display) {
            if (!d_.ProtInfo(display) || !PrintFlag(display)) continue;
            PrintLabelLine(QuantityLabel(display), MaximumText(display));
            AddLineGap();
        }
        if (p_.l120)
            PrintLabelLine(DurationText(d_.GetFilter(0), 7200, false, job_.langId), Level(d_.GetLEQ120()));
        if (p_.lFull) PrintLabelLine(T(716), Level(d_.GetLeqFull()));
    } else {
        AddLineGap();
    }
    PrintHeading(T(832));
    // The ids 1, 2 and 4 are the same correction ids that CorrectionSection uses for A, C and the
    // third filter.
    if (q_.useA) PrintIdLine(759, CorrectionText(1));
    if (q_.useC) PrintIdLine(758, CorrectionText(2));
    if (q_.useZ) PrintIdLine(922, CorrectionText(4));

    if (d_.GetIsInterval()) BlockTable();
    else clipTotal_ = d_.GetClipCount();
    // This moves below the last drawn row or line, plus 1% of the page height.
    rl_.moveTop(rl_.y() + rl_.height() + 0.01 * H_ + kLineGap);
    SyncValueRect();

    // The section appears only when there are messages or clipped samples. Each message prints
    // with its time as the label.
    if (d_.GetSmsCount() > 0 || clipTotal_ > 0) {
        PrintHeading(T(861));
        if (clipTotal_ > 0) PrintIdLine(682, FillTextArguments(T(1305), {FormatSampleDuration(clipTotal_)}));
        const int32_t count = d_.GetSmsCount();
        for (int32_t i = 0; i < count; ++i) {
            const TSMS sms = d_.GetSms(i);
            PrintLabelLine(DateTimeText(sms.zeitpunkt), sms.meldung);
        }
    }

    // Signature block.
    B_ = Measure(job_.FontNormal, rl_, T(655));
    // The reserved space is twice the text's height plus 6.4% of the page. This keeps the
    // signatory line, the 6% gap and text 767 on one page.
    B_.setHeight(2 * B_.height() + 0.064 * H_);
    EnsureRoom();
    AddLineGap();
    const QString signatory = d_.GetUnterzeichner();
    PrintParagraph(signatory.size() >= 2 ? T(655) + QLatin1Char(' ') + signatory : T(655));
    rl_.moveTop(rl_.y() + 0.06 * H_);
    Draw(job_.FontNormal, rl_, T(767));
    B_ = Measure(job_.FontNormal, rl_, T(767));

    // The count text gets the owner's page counter less one, and a note naming the appended parts:
    // text 914 with both, text 913 with one.
    QString count = FillTextArguments(T(912), {QString::number(owner_.PageCounter() - 1)}) + QLatin1Char('.');
    if (singleValues || graph) {
        count += QLatin1Char(' ');
        if (singleValues && graph)
            count += T(914) + QStringLiteral(": ") + T(293) + QStringLiteral(", ") + T(294);
        else
            count += T(913) + QStringLiteral(": ") + T(singleValues ? 293 : 294);
    }
    // The count starts below text 767 as measured into B_, not below rl_'s own height.
    rl_.moveTop(B_.y() + B_.height() + kLineGap);
    PrintParagraph(count);
}

void ReportPageWriter::LayoutBlockColumns() {
    // The table starts 1.5% of the page height below B_. Each row is 2.5 times B_'s height and
    // split into four equal columns.
    rl_.moveTop(B_.y() + B_.height() + 0.015 * H_);
    rl_.setHeight(2.5 * B_.height());
    for (int i = 0; i < 4; ++i)
        columns_[i] = QRectF(rl_.x() + 0.25 * i * rl_.width(), rl_.y() + 0.1 * rl_.height(), rl_.width() / 4,
                             B_.height());
}

void ReportPageWriter::DrawColumns(const std::array<QString, 4>& texts, bool fourth) {
    for (int i = 0; i < (fourth ? 4 : 3); ++i) Draw(job_.FontBold, columns_[i], texts[i]);
}

void ReportPageWriter::BlockTableHeader() {
    LayoutBlockColumns();
    gr_.setPen(job_.PenFrame);
    gr_.setBrush(Qt::NoBrush);
    gr_.drawRect(rl_);
    const auto header = [this](int32_t display) {
        if (display == 0) return DurationText(d_.GetFilter(0), d_.GetLEQDauer(), false, job_.langId);
        if (display == 1) return DurationText(d_.GetFilter(1), d_.GetLEQKurzDauer(), false, job_.langId);
        return d_.GetPeakLabel();
    };
    // The fourth header cell is filled and drawn only when a second quantity exists, that is when
    // ids[1] is 0 or more.
    DrawColumns({T(774), T(761), header(q_.ids[0]), q_.ids[1] >= 0 ? header(q_.ids[1]) : QString()},
                q_.ids[1] >= 0);
    for (QRectF& c : columns_) c.moveTop(c.y() + 0.5 * rl_.height());
    // The third cell of the second line is the peak label only when ids[2] is 2.
    DrawColumns({T(762), T(763), q_.ids[2] == 2 ? d_.GetPeakLabel() : T(764), T(765)}, true);
}

// The second quantity's cell follows that quantity's own print flag.
QString ReportPageWriter::BlockValue(int32_t display, const TBlockDaten8& block) const {
    if (display == 0 && p_.leq) return Level(block.leq);
    if (display == 1 && p_.leqK) return Level(block.leqK);
    if (display == 2 && p_.peak) return Level(block.dBCMax);
    return kNoValue;
}

void ReportPageWriter::BlockTable() {
    BlockTableHeader();
    const int32_t count = d_.GetNumBlocks();
    // The row limit is 75% of the page's bottom edge, measured from y = 0.
    const double limit = 0.75 * (job_.fullR.height() + job_.fullR.y());
    for (int32_t id = 0; id < count; ++id) {
        TBlockDaten8 block;
        d_.GetBlock(id, block);
        // Each row begins where the previous one ended. The header's rl_ height carries over, so
        // every row is as tall as the header.
        rl_.moveTop(rl_.y() + rl_.height());
        for (QRectF& c : columns_) c.moveTop(rl_.y() + 0.1 * rl_.height());
        gr_.setPen(job_.PenFrame);
        gr_.setBrush(Qt::NoBrush);
        gr_.drawRect(rl_);
        // The duration is the time span formatted as a time of day, so a block of 24 hours or more
        // wraps past 00:00:00.
        DrawColumns({DateText(block.start), RoundedTimeText(block.ende - block.start), BlockValue(q_.ids[0], block),
                     BlockValue(q_.ids[1], block)},
                    true);
        for (QRectF& c : columns_) c.moveTop(c.y() + 0.5 * rl_.height());
        QString remark = kNoValue;
        if (!block.remarkStr.isEmpty()) remark = block.remarkStr;
        if (block.clipCount > 0) {
            // A clip count replaces any stored remark and is also added to the clip total for the
            // special-events section.
            remark = T(682) + QLatin1Char(' ') + FormatSampleDuration(block.clipCount);
            clipTotal_ += block.clipCount;
        }
        // The mark is checked after the clip text may have replaced the remark, so a clipped block
        // is not marked.
        if (remark.startsWith(QStringLiteral("Delta"))) {
            remark += QLatin1Char('*');
            marked_ = true;
        }
        DrawColumns({RoundedTimeText(block.start), FormatEndTime(block.ende, block.start),
                     q_.ids[2] == 2 ? Level(block.dBCMax) : kNoValue, remark},
                    true);
        if (rl_.y() + rl_.height() > limit) {
            StartNextPage();
            // B_ moves to rl_'s top so that the repeated header, which LayoutBlockColumns places
            // below B_, starts at the new page's line.
            B_.moveTop(rl_.y());
            // The header is repeated only when rows remain after the page break.
            if (id + 1 < count) BlockTableHeader();
        }
    }
    // The note goes below the table's last row, not over it.
    if (marked_) {
        rl_.moveTop(rl_.y() + rl_.height());
        SyncValueRect();
        PrintParagraph(T(766));
    }
}

}  // namespace

void TAuswertung::PrintReportPages(const TPrintObjects& job, TDaten& store, const TPrintInfo& pInfo,
                                   const TPrintInfo& gInfo, const TPrintInfo& eInfo) {
    // Page one and then page two are printed. The selected flags of the single-value and graph
    // print info only change the page-count text at the end.
    ReportPageWriter writer(*this, job, store, pInfo);
    writer.PageOne();
    writer.PageTwo(eInfo.selected, gInfo.selected);
}

// The text report: the protocol's subjects as tab-aligned lines in a text
// view, in the program's language, levels with the store's decimals.
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <exception>

#include "reports/report_formatting.h"
#include "reports/report_producer.h"
#include "store/measurement_store.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Values longer than 90 characters are split into pieces. A piece is closed before it would reach
// 90, so it holds at most 89 characters unless a single word is longer.
constexpr qsizetype kWrapWidth = 90;
// The blank after the widest cell of a column, in average character widths of the memo's font.
constexpr double kColumnGapChars = 2.0;
// A row of 65 asterisks that closes the block table's heading and each block's two lines.
const QString kStars = QString(65, QLatin1Char('*'));

// The limit's name: a level label ends in a word or a bracket, so "Max"
// stands apart from it.
QString MaxOf(const QString& label) { return label + QStringLiteral(" Max"); }

// Builds the report as a list of lines, one section method after another, each appending to
// lines_; a tab in a line separates cells that TabPositions later aligns. Blocks must run before
// SpecialEvents, because it fills clipTotal_, which decides whether the special events section
// opens.
class TextReportWriter {
public:
    // The data is held by reference and must outlive the writer; the decimals and the reported
    // quantities are read once here and reused by every section.
    explicit TextReportWriter(const TDaten& d) : d_(d), nks_(d.GetNKS()), q_(ReportQuantitiesOf(d)) {}

    QStringList Write();

private:
    void Add(const QString& line) { lines_ << line; }
    // Becomes a blank line once the lines are joined with line breaks.
    void Empty() { lines_ << QString(); }
    // One tab whatever the label's length: the memo's first stop lies past the
    // widest label, so every value starts in the same column.
    void AddLine(const QString& value, const QString& label) { lines_ << label + QStringLiteral("\t") + value; }
    // A word too long for one line gets a line of its own, so every text ends.
    // Every piece starts at the value column: no blank leads it.
    void AddWrapped(const QString& label, const QString& value) {
        // Both the length test and the split work on the folded text, not on the raw value.
        const QString folded = FoldLineBreaks(value);
        if (folded.size() <= kWrapWidth) {
            AddLine(folded, label);
            return;
        }
        QStringList out;
        QString line;
        // Runs of blanks collapse, since empty pieces are skipped; a value past the limit made
        // only of blanks adds no line, not even its label.
        for (const QString& word : folded.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Example: a piece of 85 characters and a next word of 4 give 85 + 1 + 4 = 90, which
            // reaches the limit, so the 85 characters become a line and the word starts the next.
            if (!line.isEmpty() && line.size() + 1 + word.size() >= kWrapWidth) {
                out << line;
                line.clear();
            }
            if (!line.isEmpty()) line += QLatin1Char(' ');
            line += word;
        }
        if (!line.isEmpty()) out << line;
        // The first piece carries the label; the rest carry a single blank as label, so each still
        // has a tab before its text and starts in the value column.
        for (qsizetype i = 0; i < out.size(); ++i) AddLine(out[i], i == 0 ? label : QStringLiteral(" "));
    }
    // Empty and one-character texts show the no-value mark.
    static QString AtLeastTwo(const QString& text) { return text.size() < 2 ? kNoValue : text; }
    // Passes nks_ + 3 and nks_ to FixedSignificant; with one decimal that is 4 and 1, the same
    // pair the calibration reference uses.
    QString Level(double x) const { return FixedSignificant(x, nks_ + 3, nks_); }
    // A value that is not above zero, NaN included, shows the no-value mark. A time above 1 is
    // appended after a comma; without one, timeOnlyWhenSet decides whether a bare ", " still
    // follows: Summary passes false for the two Leq rows and true for the peak.
    QString MaxLine(double value, double time, bool timeOnlyWhenSet) const {
        if (!(value > 0)) return kNoValue;
        QString text = Level(value) + QStringLiteral(" dB");
        if (time > 1) text += QStringLiteral(", ") + DateTimeText(time);
        else if (!timeOnlyWhenSet) text += QStringLiteral(", ");
        return text;
    }
    // Only levels from 0.1 to 300, both ends included, are printed; 0.05 or 301 show the no-value
    // mark.
    QString BlockLevel(double x) const {
        return x >= 0.1 && x <= 300 ? Level(x) + QStringLiteral("  dB") : kNoValue;
    }
    // Display 0, 1 and 2 pick the block's leq, leqK and dBCMax; any other id yields the no-value
    // mark.
    QString BlockValue(int32_t display, const TBlockDaten8& b) const {
        if (display == 0) return BlockLevel(b.leq);
        if (display == 1) return BlockLevel(b.leqK);
        if (display == 2) return BlockLevel(b.dBCMax);
        return kNoValue;
    }

    void Event();
    void Measurement();
    void Corrections();
    void Calibration();
    void Information();
    void Summary();
    void FurtherValues();
    void Blocks();
    void SpecialEvents();

    const TDaten& d_;
    const int nks_;
    const TReportQuantities q_;
    QStringList lines_;
    // Clipped samples over all blocks, summed by Blocks or taken whole from the data when there is
    // no block table; read by SpecialEvents.
    int64_t clipTotal_ = 0;
    // Set when a block's remark starts with "Delta"; adds one footnote line after the block table.
    bool marked_ = false;
};

void TextReportWriter::Event() {
    Add(GetLangText(719));
    Empty();
    // The location's name, street and town stand as one block in the value column.
    const TEventPlace where = EventPlaceOf(d_);
    // Empty parts are skipped, keeping the order name, street, town; with all three empty a single
    // no-value mark stands.
    QStringList place;
    for (const QString& part : {where.name, where.street, where.town})
        if (!part.isEmpty()) place << part;
    if (place.isEmpty()) place << kNoValue;
    // Lines after the first have an empty label, so they begin with the tab and stay under the
    // first value.
    for (qsizetype i = 0; i < place.size(); ++i) AddLine(place[i], i == 0 ? GetLangText(648) : QString());
    Empty();
    AddWrapped(GetLangText(646), d_.GetVeranstaltung());
    // Start times of 10 or less count as unset here.
    AddWrapped(GetLangText(720), d_.GetStartTime() > 10 ? DateText(d_.GetStartTime()) : kNoValue);
    Empty();
    AddWrapped(GetLangText(647), AtLeastTwo(d_.GetVeranstalter()));
    AddWrapped(GetLangText(721), AtLeastTwo(d_.GetZeitraum()));
    Empty();
}

// Labels are indented by two blanks; the indent is part of the label cell, so it counts when
// TabPositions measures the first column.
void TextReportWriter::Measurement() {
    Add(GetLangText(722));
    const QString indent = QStringLiteral("  ");
    AddWrapped(indent + GetLangText(654), AtLeastTwo(d_.GetMessFirma()));
    AddWrapped(indent + GetLangText(655), d_.GetUnterzeichner());
    AddWrapped(indent + GetLangText(656), AtLeastTwo(d_.GetPAKontakt()));
    AddWrapped(indent + GetLangText(657), AtLeastTwo(d_.GetPATeam()));
    // Unlike the event section, any positive start or stop time is printed here; zero or less
    // shows the no-time mark.
    AddWrapped(indent + GetLangText(723), d_.GetStartTime() > 0 ? DateTimeText(d_.GetStartTime()) : kNoTime);
    AddWrapped(indent + GetLangText(724), d_.GetStopTime() > 0 ? DateTimeText(d_.GetStopTime()) : kNoTime);
    Empty();
    AddWrapped(GetLangText(750), d_.GetPAText().isEmpty() ? kNoValue : d_.GetPAText());
    Empty();
}

// Methods 1 and 3 print the block of correction texts, method 2 three fixed lines, and any other
// method only the closing blank line. t8 is the time of correction 8, whose text closes the block.
void TextReportWriter::Corrections() {
    const int32_t method = d_.GetKorrArt();
    const double t8 = d_.GetKorrTime(8);
    if (method == 1 || method == 3) {
        if (t8 > 0) {
            // Method 1 prints one heading; method 3 prints a heading, the date and rounded time of
            // t8, and the texts TakenOnAtTexts makes of GetVMicCalDate's value.
            if (method == 1) {
                Add(GetLangText(730));
            } else {
                const double vmic = d_.GetVMicCalDate();
                Add(GetLangText(777));
                Add(FillTextArguments(GetLangText(778), {DateText(t8), RoundedTimeText(t8)}));
                Add(FillTextArguments(GetLangText(779), TakenOnAtTexts(vmic)));
            }
            // Bit value 2 of the copy mode adds where the corrections were copied from.
            if ((d_.GetCopyMode() & 2) != 0) Add(GetLangText(727) + QLatin1Char(' ') + d_.GetCopyKorFrom());
        } else {
            // Without a time for correction 8, the line with text 1067 shows the no-value mark.
            AddWrapped(GetLangText(1067), kNoValue);
        }
        Empty();
        const TFilterStatus status = d_.GetFilterStatus();
        // With a single time one correction stands for all: A if used, else C, else id 4; useA
        // false and useC true pick id 2. Otherwise each used filter gets its own text and time, A
        // and C with a suffix on the label.
        if (status.timeCount == 1) {
            const int32_t id = status.useA ? 1 : status.useC ? 2 : 4;
            AddWrapped(GetLangText(725), d_.GetKorrText(id));
            AddWrapped(GetLangText(1067), TakenAtText(d_.GetKorrTime(id)));
        } else {
            if (status.useA) {
                AddWrapped(GetLangText(725) + QStringLiteral(" MIA:"), d_.GetKorrText(1));
                AddWrapped(GetLangText(1067), TakenAtText(d_.GetKorrTime(1)));
                Empty();
            }
            if (status.useC) {
                AddWrapped(GetLangText(725) + QStringLiteral(" MIC:"), d_.GetKorrText(2));
                AddWrapped(GetLangText(1067), TakenAtText(d_.GetKorrTime(2)));
                Empty();
            }
            if (status.useF) {
                AddWrapped(GetLangText(725), d_.GetKorrText(4));
                AddWrapped(GetLangText(1067), TakenAtText(d_.GetKorrTime(4)));
            }
        }
        Empty();
        AddWrapped(GetLangText(726), d_.GetKorrText(8).isEmpty() ? kNoValue : d_.GetKorrText(8));
        // Method 3 already printed t8 in its heading lines, so the time line after correction 8 is
        // left out.
        if (method != 3) AddWrapped(GetLangText(1067), TakenAtText(t8));
    } else if (method == 2) {
        Add(GetLangText(775));
        Add(GetLangText(776));
        AddWrapped(GetLangText(591), d_.GetKorrText(1));
    }
    Empty();
}

void TextReportWriter::Calibration() {
    // An empty label puts the heading in the value column.
    AddWrapped(QString(), GetLangText(736));
    const double calTime = d_.GetCalTime();
    AddWrapped(GetLangText(303), TakenAtText(calTime));
    const int32_t kind = d_.GetCalArt();
    // A run without a calibration says so, as the printed protocol does.
    Add(kind == 0 ? GetLangText(733) : kind == 1 ? GetLangText(734) : GetLangText(718));
    AddWrapped(GetLangText(735), d_.GetCalText().isEmpty() ? kNoValue : d_.GetCalText());
    // Reference levels are passed to FixedSignificant with 4 and 1, whatever nks_ is.
    const auto reference = [](double level) { return FixedSignificant(level, 4, 1) + QStringLiteral(" dB"); };
    if (d_.GetSplRef(1) > 0) AddWrapped(GetLangText(1192), reference(d_.GetSplRef(1)));
    AddWrapped(GetLangText(1076), AccuracyClassText(d_.GetPrecision(), language.load()));

    const double before = d_.GetOffTimeVor();
    const double after = d_.GetOffTimeNach();
    // Check times of 10 or less count as not taken, so those parts are left out.
    const bool checkBefore = before > 10;
    const bool checkAfter = after > 10;
    if (checkBefore) {
        Empty();
        AddWrapped(QString(), GetLangText(1087));
        AddWrapped(GetLangText(735), d_.GetOffDeviceText());
        AddWrapped(GetLangText(1080), LocalDateTimeText(before));
        // The difference is scaled by the milliseconds in a day; a check within 1 ms of the
        // calibration counts as that calibration, so one line says so, and its reference,
        // deviation and closing blank are left out.
        if (std::fabs(before - calTime) * 86400000.0 <= 1.0) {
            AddWrapped(QString(), GetLangText(1106));
        } else {
            if (d_.GetSplRef(3) > 0) AddWrapped(GetLangText(1192), reference(d_.GetSplRef(3)));
            AddWrapped(GetLangText(1193), FormatDeviationDb(d_.GetOffValVor()));
            Empty();
        }
    }
    if (checkAfter) {
        // A blank opens the after-check only when no before-check opened the part.
        if (!checkBefore) Empty();
        AddWrapped(GetLangText(66), LocalDateTimeText(after));
        AddWrapped(GetLangText(1193), FormatDeviationDb(d_.GetOffValNach()));
        if (checkBefore) {
            Empty();
            // With both checks the drift is the after-deviation minus the before-deviation: +0.3
            // and -0.1 give 0.4.
            AddWrapped(GetLangText(1105), FormatDeviationDb(d_.GetOffValNach() - d_.GetOffValVor()));
        }
    }
    if (checkBefore || checkAfter) Empty();
}

void TextReportWriter::Information() {
    AddWrapped(GetLangText(741), d_.GetLimitText().isEmpty() ? kNoValue : d_.GetLimitText());
    Empty();
    // The program's fixed name, followed by the version held in the data.
    AddWrapped(GetLangText(742), QStringLiteral("Veltaro Pro, Version: ") + VersionText(d_.GetVTVersion()));
    Empty();
    AddWrapped(GetLangText(743), AtLeastTwo(d_.GetSoundCard()));
    Empty();
    AddWrapped(GetLangText(744), Level(d_.GetRechMax()) + QStringLiteral(" dB"));
    Empty();
    // The two trailing blanks belong to the label cell and widen the first column when this label
    // is the widest.
    AddWrapped(GetLangText(745) + QStringLiteral("  "), d_.GetHinweisText());
    Empty();
}

void TextReportWriter::Summary() {
    Add(GetLangText(746));
    Empty();
    const TMaxInfo maxima = d_.GetMaxData();
    // The language is read once, so every label in the section uses the same one.
    const int32_t lang = language.load();
    // Only display ids 0, 1 and 2 print anything. The limit line comes only when ForceProt is set
    // for that display; the maximum line always comes.
    for (const int32_t display : q_.ids) {
        if (display == 0) {
            // For displays 0 and 2 the limit text gets a label with " Max" appended; display 1
            // uses its label as it is.
            if (d_.ForceProt(0))
                AddWrapped(FillTextArguments(GetLangText(747), {MaxOf(d_.GetLEQLabel(lang))}),
                           Level(d_.GetMaxLEQ()) + QStringLiteral(" dB"));
            AddWrapped(GetLangText(757) + QLatin1Char(' ') + d_.GetLEQLabel(lang),
                       MaxLine(maxima.maxLeqVal, maxima.maxLeqTime, false));
            Empty();
        } else if (display == 1) {
            if (d_.ForceProt(1))
                AddWrapped(FillTextArguments(GetLangText(747), {d_.GetLEQKLabel(lang)}),
                           Level(d_.GetMaxLeqK()) + QStringLiteral(" dB"));
            AddWrapped(GetLangText(757) + QLatin1Char(' ') + d_.GetLEQKLabel(lang),
                       MaxLine(maxima.maxLeqKVal, maxima.maxLeqKTime, false));
            Empty();
        } else if (display == 2) {
            if (d_.ForceProt(2))
                AddWrapped(FillTextArguments(GetLangText(747), {MaxOf(LevelLabelText(d_.GetFilter(2), d_.GetPeakWerte(), lang))}),
                           Level(d_.GetMaxPeak()) + QStringLiteral(" dB"));
            AddWrapped(GetLangText(757) + QLatin1Char(' ') + d_.GetPeakLabel(),
                       MaxLine(maxima.maxPeakVal, maxima.maxPeakTime, true));
            Empty();
        }
    }
}

void TextReportWriter::FurtherValues() {
    const int32_t lang = language.load();
    // Each level is printed only above 20, and each printed one is followed by a blank line.
    if (d_.GetLEQ120() > 20) {
        AddWrapped(DurationText(d_.GetFilter(0), 7200, false, lang), Level(d_.GetLEQ120()) + QStringLiteral(" dB"));
        Empty();
    }
    if (d_.GetLeqFull() > 20) {
        AddWrapped(DurationText(d_.GetFilter(0), -2, false, lang), Level(d_.GetLeqFull()) + QStringLiteral(" dB"));
        Empty();
    }
    // Factors above -100 are printed through FixedSignificant with 3 and 2; -100 or lower shows
    // the no-value mark.
    const auto factor = [this](int32_t id) {
        const double k = d_.GetKorr(id);
        return k > -100 ? FixedSignificant(k, 3, 2) + QStringLiteral(" dB") : kNoValue;
    };
    // No blank follows the A factor, so with A and C both used their lines stand together.
    if (q_.useA) AddWrapped(GetLangText(759), factor(1));
    if (q_.useC) {
        AddWrapped(GetLangText(758), factor(2));
        Empty();
    }
    if (q_.useZ) {
        AddWrapped(GetLangText(922), factor(4));
        Empty();
    }
    if (!d_.GetVorschrift().isEmpty()) AddWrapped(GetLangText(760), d_.GetVorschrift());
    Empty();
}

void TextReportWriter::Blocks() {
    // With no block duration or no blocks, the table is left out and the data's total clip count
    // stands in for the block sum.
    if (d_.GetLEQDauer() == 0 || d_.GetNumBlocks() == 0) {
        clipTotal_ = d_.GetClipCount();
        return;
    }
    const int32_t lang = language.load();
    const auto label = [this, lang](int32_t display) {
        if (display == 0) return d_.GetLEQLabel(lang);
        if (display == 1) return d_.GetLEQKLabel(lang);
        if (display == 2) return d_.GetPeakLabel();
        return kNoValue;
    };
    const QString tab = QStringLiteral("\t");
    // The first heading line shows the second display's label only when its id is 1 or more. The
    // second heading line shows the peak label only when the third id is 2, and a table text
    // otherwise.
    Add(GetLangText(774) + tab + GetLangText(761) + tab + label(q_.ids[0]) + tab +
        (q_.ids[1] >= 1 ? label(q_.ids[1]) : kNoValue));
    Add(GetLangText(762) + tab + GetLangText(763) + tab + (q_.ids[2] == 2 ? d_.GetPeakLabel() : GetLangText(764)) +
        tab + GetLangText(765));
    Add(kStars);
    const int32_t count = d_.GetNumBlocks();
    for (int32_t id = 0; id < count; ++id) {
        TBlockDaten8 b;
        d_.GetBlock(id, b);
        // Duration and end time need both start and end above 10; the start date and time need
        // only the start.
        const bool times = b.start > 10 && b.ende > 10;
        Add((b.start > 10 ? DateText(b.start) : kNoValue) + tab + (times ? RoundedTimeText(b.ende - b.start) : kNoValue) +
            tab + BlockValue(q_.ids[0], b) + tab + BlockValue(q_.ids[1], b));
        QString remark = b.remarkStr.isEmpty() ? kNoValue : b.remarkStr;
        // A clipped block's remark is replaced by the clip duration and its count is added to the
        // total; the "Delta" test then sees the replaced text.
        if (b.clipCount > 0) {
            remark = GetLangText(682) + QLatin1Char(' ') + FormatSampleDuration(b.clipCount);
            clipTotal_ += b.clipCount;
        }
        if (remark.startsWith(QStringLiteral("Delta"))) marked_ = true;
        // The block's second line holds the start time, the end time, the block's dBCMax when the
        // third display is 2, and the remark.
        Add((b.start > 10 ? RoundedTimeText(b.start) : kNoValue) + tab +
            (times ? FormatEndTime(b.ende, b.start) : kNoValue) + tab +
            (q_.ids[2] == 2 ? BlockLevel(b.dBCMax) : kNoValue) + tab + remark);
        Add(kStars);
    }
    if (marked_) Add(GetLangText(766));
}

void TextReportWriter::SpecialEvents() {
    const int32_t count = d_.GetSmsCount();
    // The section is skipped when the message count lies outside 1 to 10000 and no sample clipped.
    // A count of 0 with 500 clipped samples opens it with the clip line and lists no message.
    if ((count < 1 || count > 10000) && clipTotal_ <= 0) return;
    Empty();
    Add(GetLangText(861));
    if (clipTotal_ > 0) Add(QLatin1Char(' ') + FillTextArguments(GetLangText(1305), {FormatSampleDuration(clipTotal_)}));
    // The message limit only decides whether the section opens: once it is
    // open (clipping alone opens it), every message is listed.
    for (int32_t i = 0; i < count; ++i) {
        const TSMS sms = d_.GetSms(i);
        Add(QLatin1Char(' ') + DateTimeText(sms.zeitpunkt) + QStringLiteral(": ") + sms.meldung);
    }
    Empty();
}

// Sections run in this fixed order; SpecialEvents relies on the clip total left by Blocks.
QStringList TextReportWriter::Write() {
    // A failure keeps the lines written so far; the store is left as it is.
    try {
        Event();
        Measurement();
        Corrections();
        Calibration();
        Information();
        Summary();
        FurtherValues();
        Blocks();
        SpecialEvents();
        // The signer closes the report only when the name has two characters or more.
        if (d_.GetUnterzeichner().size() >= 2) {
            Empty();
            Add(GetLangText(655) + QStringLiteral(": ") + d_.GetUnterzeichner());
        }
    } catch (const std::exception&) {
    }
    return lines_;
}

// Elastic columns: each stop lies a gap past the widest cell of its column
// (every cell but a line's last), so labels and values, and the block
// table's headings and cells, line up in either language and any font.
QList<qreal> TabPositions(const QFontMetricsF& metrics, const QStringList& lines) {
    // Holds the widest width per column index and grows as lines with more cells turn up; lines
    // without a tab add nothing.
    QList<qreal> widest;
    for (const QString& line : lines) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        for (qsizetype i = 0; i + 1 < cells.size(); ++i) {
            if (widest.size() <= i) widest << 0.0;
            widest[i] = std::max(widest[i], metrics.horizontalAdvance(cells[i]));
        }
    }
    const double gap = kColumnGapChars * metrics.averageCharWidth();
    QList<qreal> stops;
    qreal at = 0.0;
    // Stops are cumulative: widest cells of 100 and 40 pixels with a 14-pixel gap give stops at
    // 114 and 168.
    for (const qreal width : widest) stops << (at += width + gap);
    return stops;
}

}  // namespace

void ShowMemoLines(QPlainTextEdit* memo, const QStringList& lines) {
    // Painting is held off while the whole text is replaced, then the view is scrolled to its
    // first line.
    memo->setUpdatesEnabled(false);
    memo->setPlainText(lines.join(QLatin1Char('\n')));
    memo->moveCursor(QTextCursor::Start);
    memo->ensureCursorVisible();
    memo->setUpdatesEnabled(true);
}

void TAuswertung::MemoProtokoll(QPlainTextEdit* memo, int32_t /*Gap*/, TDaten* Daten) {
    // Without a memo nothing happens; without loaded data the memo is emptied.
    if (memo == nullptr) return;
    if (Daten == nullptr || !Daten->Loaded()) {
        ShowMemoLines(memo, {});
        return;
    }
    TextReportWriter writer(*Daten);
    const QStringList lines = writer.Write();
    // The stops are computed from the finished lines in the memo's own font and set on the
    // document before the text is shown, so each tab lands on its column.
    QTextOption option = memo->document()->defaultTextOption();
    option.setTabArray(TabPositions(QFontMetricsF(memo->font()), lines));
    memo->document()->setDefaultTextOption(option);
    ShowMemoLines(memo, lines);
}

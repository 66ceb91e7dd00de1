/*
 * Turns levels, signed deviations, times of day, sample durations, dates and 64-bit version ids
 * into the strings that the reports print. Decimals come from the current QLocale and the shared
 * FixedSignificant and DateText helpers. Each TDateTime is first decoded into its parts, and each
 * time of day goes through ClockText.
 */
#include "reports/report_formatting.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "ui_kit/text_helpers.h"

namespace {

// This is 48 samples per millisecond; FormatSampleDuration divides a sample count by it to get
// milliseconds.
constexpr double kSamplesPerMs = 48.0;

// Seconds of the day, rounded to the whole second, halves to even.
int64_t RoundedSecondOfDay(platform::TDateTime t) {
    const platform::DateTimeParts p = platform::DecodeDateTime(t);
    const double seconds = p.hour * 3600.0 + p.min * 60.0 + p.sec + p.msec / 1000.0;
    // The modulo folds a time that rounds up to 86400 seconds back to 0, so 23:59:59.6 reads
    // 00:00:00 and never 24:00:00.
    return static_cast<int64_t>(std::nearbyint(seconds)) % 86400;
}

// Splits a count of seconds into zero-padded hours, minutes and seconds: 3725 gives 01:02:05.
QString ClockText(int64_t secondOfDay) {
    return QStringLiteral("%1:%2:%3")
        .arg(secondOfDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secondOfDay % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString ReportLevelText(double x, int decimals) {
    // The negated test also sends NaN to "---", because every comparison with NaN is false.
    if (!(x > 0.0)) return QStringLiteral("---");
    return FixedSignificant(x, decimals + 3, decimals) + QStringLiteral(" dB");
}

// The sign follows the value as shown: one that rounds to zero is "±0".
QString FormatSignedDb(double x, int precision, int digits) {
    const QString shown = FixedSignificant(x, precision, digits);
    bool isNumber = false;
    // The shown string is parsed back in the same locale, so the sign follows the rounded digits
    // and not the raw value.
    const bool shownAsZero = QLocale().toDouble(shown, &isNumber) == 0.0 && isNumber;
    // A negative value that rounds to zero is shown without its minus, so it
    // takes the zero's sign; a positive one keeps its plus.
    QString sign;
    if (x > 0.0) sign = QStringLiteral("+");
    else if (shownAsZero || !(x < 0.0)) sign = QStringLiteral("\u00B1");
    return sign + shown + QStringLiteral(" dB");
}

QString FormatDeviationDb(double x) { return FormatSignedDb(x, 3, 1); }

QString FormatTimeHMS(platform::TDateTime t) {
    const platform::DateTimeParts p = platform::DecodeDateTime(t);
    // Milliseconds are dropped, not rounded as in RoundedTimeText: 10:00:00.9 reads 10:00:00.
    return ClockText(p.hour * 3600 + p.min * 60 + p.sec);
}

QString FormatEndTime(platform::TDateTime end, platform::TDateTime start) {
    const platform::DateTimeParts e = platform::DecodeDateTime(end);
    const platform::DateTimeParts s = platform::DecodeDateTime(start);
    const bool sameDay = e.year == s.year && e.month == s.month && e.day == s.day;
    // Milliseconds are ignored here. An end on the start's calendar day, or at any non-zero
    // second, prints normally. Example: start at 22:00 on one day and end at 00:00:00 on the next
    // gives "24:00:00".
    if (sameDay || e.hour * 3600 + e.min * 60 + e.sec != 0) return FormatTimeHMS(end);
    return QStringLiteral("24:00:00");
}

QString FormatSampleDuration(int64_t n) {
    // Traced with 48 samples per ms: 120 gives 2.5 ms on the first branch, 2400 gives 50 ms on the
    // second, 96000 gives 2 s on the third, and 960000 gives 20 s on the last.
    if (n <= 0) return QStringLiteral("---");
    const double ms = static_cast<double>(n) / kSamplesPerMs;
    if (ms < 10.0) return FixedSignificant(ms, 3, 2) + QStringLiteral("ms");
    if (ms < 100.0) return QLocale().toString(std::nearbyint(ms), 'f', 0) + QStringLiteral("ms");
    const double s = ms / 1000.0;
    if (s < 10.0) return FixedSignificant(s, 3, 1) + QStringLiteral("s");
    return QLocale().toString(std::nearbyint(s), 'f', 0) + QStringLiteral("s");
}

QString RoundedTimeText(platform::TDateTime t) { return ClockText(RoundedSecondOfDay(t)); }

QString LocalDateTimeText(platform::TDateTime t) {
    const platform::DateTimeParts p = platform::DecodeDateTime(t);
    QString text = DateText(t);
    // Milliseconds count in this test but are not printed, so 00:00:00.5 gives the date followed
    // by " 00:00".
    if (p.hour != 0 || p.min != 0 || p.sec != 0 || p.msec != 0)
        text += QStringLiteral(" %1:%2").arg(p.hour, 2, 10, QLatin1Char('0')).arg(p.min, 2, 10, QLatin1Char('0'));
    return text;
}

namespace {
// The count of days starts at 30 Dec 1899: a time at or before it was never taken.
bool WasTaken(platform::TDateTime t) { return t > 0; }
}  // namespace

QString TakenAtText(platform::TDateTime t) { return WasTaken(t) ? LocalDateTimeText(t) : kNoValue; }

QStringList TakenOnAtTexts(platform::TDateTime t) {
    if (!WasTaken(t)) return {kNoValue, kNoValue};
    return {DateText(t), RoundedTimeText(t)};
}

QString VersionText(int64_t version) {
    const auto v = static_cast<uint64_t>(version);
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 48).arg((v >> 32) & 0xFFFF).arg((v >> 16) & 0xFFFF).arg(v & 0xFFFF);
}

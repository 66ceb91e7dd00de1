/*
 * Converts TDateTime values by way of one linear count of milliseconds since 1899-12-30 00:00.
 * MsInRange and DateTimeToMs turn the signed day-plus-fraction form into that count, and
 * MsToDateTime turns it back, with the range checked both ways. The Qt, system-clock and
 * local-time conversions shift that count by the Unix epoch or the system's UTC offset and then go
 * back through MsToDateTime. Round and the Trim functions stand apart and share only the anonymous
 * helpers.
 */
#include "platform/date_time.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

constexpr int64_t kFirstDay = -693593;  // 0001-01-01
constexpr int64_t kLastDay = 2958465;   // 9999-12-31
// 25569 days times 86400000 gives 2209161600000. Adding it turns Unix milliseconds into
// milliseconds since day zero, and subtracting it does the reverse.
constexpr int64_t kUnixEpochMs = static_cast<int64_t>(kUnixEpochDays) * kMsPerDay;

QDate DayZero() {
    return QDate(1899, 12, 30);
}

[[noreturn]] void RefuseDateTime(double t) {
    throw std::invalid_argument("date-time out of range 0001-01-01 .. 9999-12-31: " + std::to_string(t));
}

// Rounds the quotient toward minus infinity rather than toward zero. FloorDiv(-1, kMsPerDay)
// starts at q=0, the remainder is nonzero and the signs differ, so it gives -1, and the last
// millisecond before day zero lands on day -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

void CheckDay(int64_t day, double original) {
    if (day < kFirstDay || day > kLastDay) {
        RefuseDateTime(original);
    }
}

QDateTime WallTime(TDateTime t, const QTimeZone* zone) {
    const int64_t ms = DateTimeToMs(t);
    const int64_t day = FloorDiv(ms, kMsPerDay);
    const QDate date = DayZero().addDays(day);
    // Flooring the day keeps the remainder in 0..kMsPerDay-1, so it fits an int and is a valid
    // time of day.
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms - day * kMsPerDay));
    if (!zone) {
        return QDateTime(date, time, Qt::LocalTime);
    }
    // Plain UTC rather than a zone named UTC, so that it compares and prints as UTC.
    if (*zone == QTimeZone::utc()) {
        return QDateTime(date, time, Qt::UTC);
    }
    return QDateTime(date, time, *zone);
}

// Milliseconds east of UTC that the system's local time is at a UTC instant.
int64_t LocalOffsetMs(int64_t unixMs) {
    return QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC).toLocalTime().offsetFromUtc() * 1000LL;
}

// The UTC instant of a local wall time (both as Unix milliseconds). Candidates
// are the offsets in force a day before and a day after; clocks never change
// twice in that span.
int64_t LocalWallToUtc(int64_t wallMs) {
    // With offsets of one hour before and two after, and clocks jumping from 02:00 to 03:00 local,
    // a wall time of 02:30 tries 00:30 UTC (which reads 01:30) and then 01:30 UTC (which reads
    // 03:30). Neither matches, so the fallback returns 01:30 UTC.
    const int64_t offsetBefore = LocalOffsetMs(wallMs - kMsPerDay);
    const int64_t offsetAfter = LocalOffsetMs(wallMs + kMsPerDay);
    const int64_t first = wallMs - std::max(offsetBefore, offsetAfter);
    const int64_t second = wallMs - std::min(offsetBefore, offsetAfter);
    if (first + LocalOffsetMs(first) == wallMs) {
        return first;  // also the first of the two in the repeated hour
    }
    if (second + LocalOffsetMs(second) == wallMs) {
        return second;
    }
    return wallMs - offsetBefore;  // skipped hour: the clocks have not changed yet
}

bool IsValidTime(int hour, int min, int sec, int msec) {
    return hour >= 0 && hour < 24 && min >= 0 && min < 60 && sec >= 0 && sec < 60 && msec >= 0 && msec < 1000;
}

int FirstKept(const QString& s) {
    int i = 0;
    // Stops at the end, so an all-blank string yields its size and Trim returns an empty string.
    while (i < s.size() && s.at(i).unicode() <= 0x20) {
        ++i;
    }
    return i;
}

int EndKept(const QString& s, int from) {
    int end = static_cast<int>(s.size());
    // Never goes below from, so the two ends cannot cross.
    while (end > from && s.at(end - 1).unicode() <= 0x20) {
        --end;
    }
    return end;
}

}  // namespace

namespace {

std::optional<int64_t> MsInRange(TDateTime t) {
    // The open bounds let through any value whose day part lies within the range. The check after
    // rounding still refuses a time like 9999-12-31 23:59:59.9996, because its milliseconds round
    // up to kMsPerDay and move it to day kLastDay+1.
    if (!std::isfinite(t) || t <= static_cast<double>(kFirstDay - 1) || t >= static_cast<double>(kLastDay + 1)) {
        return std::nullopt;
    }
    // Before day zero the fraction still counts forward from the start of the
    // day, so the time of day is the fraction's magnitude.
    const double whole = std::trunc(t);
    const int64_t day = static_cast<int64_t>(whole);
    // For -1.25 the whole part is -1 and timeMs is 21600000, so ms is -64800000, which is 06:00 on
    // day -1. For -0.5, trunc gives -0.0, the day is 0 and ms is 43200000, the same as for 0.5.
    const int64_t timeMs = std::llround(std::fabs(t - whole) * static_cast<double>(kMsPerDay));
    const int64_t ms = day * kMsPerDay + timeMs;
    const int64_t msDay = FloorDiv(ms, kMsPerDay);
    if (msDay < kFirstDay || msDay > kLastDay) {
        return std::nullopt;
    }
    return ms;
}

}  // namespace

int64_t DateTimeToMs(TDateTime t) {
    const std::optional<int64_t> ms = MsInRange(t);
    if (!ms) {
        RefuseDateTime(t);
    }
    return *ms;
}

bool IsValidDateTime(TDateTime t) { return MsInRange(t).has_value(); }

TDateTime MsToDateTime(int64_t ms) {
    const int64_t day = FloorDiv(ms, kMsPerDay);
    // The division only supplies the number for the error message; the range test itself uses the
    // floored day.
    CheckDay(day, static_cast<double>(ms) / static_cast<double>(kMsPerDay));
    const double fraction = static_cast<double>(ms - day * kMsPerDay) / static_cast<double>(kMsPerDay);
    // Puts the fraction back on the sign's side. Day -1 with a fraction of 0.25 becomes -1.25, and
    // the fraction 0 gives exactly -1.0.
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

TDateTime SystemUtcNow() {
    return MsToDateTime(QDateTime::currentMSecsSinceEpoch() + kUnixEpochMs);
}

TDateTime SystemLocalNow() {
    return UtcToLocalDateTime(SystemUtcNow());
}

TDateTime UtcToLocalDateTime(TDateTime utc) {
    const int64_t unixMs = DateTimeToMs(utc) - kUnixEpochMs;
    return MsToDateTime(unixMs + LocalOffsetMs(unixMs) + kUnixEpochMs);
}

TDateTime LocalToUtcDateTime(TDateTime local) {
    return MsToDateTime(LocalWallToUtc(DateTimeToMs(local) - kUnixEpochMs) + kUnixEpochMs);
}

TDateTime ToDateTime(const QDateTime& dt) {
    if (!dt.isValid()) {
        throw std::invalid_argument("invalid QDateTime");
    }
    // Uses dt's own date and time fields, so its zone or offset never shifts the result.
    const int64_t day = DayZero().daysTo(dt.date());
    return MsToDateTime(day * kMsPerDay + dt.time().msecsSinceStartOfDay());
}

QDateTime ToQDateTime(TDateTime t, QTimeZone zone) {
    return WallTime(t, &zone);
}

QDateTime ToLocalQDateTime(TDateTime t) {
    return WallTime(t, nullptr);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day) || !IsValidTime(hour, min, sec, msec)) {
        throw std::invalid_argument("no such date-time: " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                                    std::to_string(day) + " " + std::to_string(hour) + ":" + std::to_string(min) +
                                    ":" + std::to_string(sec) + "." + std::to_string(msec));
    }
    const int64_t days = DayZero().daysTo(QDate(year, month, day));
    // The 60LL literal makes the whole sum 64-bit.
    const int64_t timeMs = ((hour * 60LL + min) * 60 + sec) * 1000 + msec;
    return MsToDateTime(days * kMsPerDay + timeMs);
}

DateTimeParts DecodeDateTime(TDateTime t) {
    const int64_t ms = DateTimeToMs(t);
    const int64_t day = FloorDiv(ms, kMsPerDay);
    const QDate date = DayZero().addDays(day);
    int64_t rest = ms - day * kMsPerDay;
    DateTimeParts parts;
    parts.year = date.year();
    parts.month = date.month();
    parts.day = date.day();
    parts.msec = static_cast<int>(rest % 1000);
    rest /= 1000;
    parts.sec = static_cast<int>(rest % 60);
    rest /= 60;
    parts.min = static_cast<int>(rest % 60);
    parts.hour = static_cast<int>(rest / 60);
    return parts;
}

std::chrono::system_clock::time_point ToTimePoint(TDateTime utc) {
    const std::chrono::milliseconds sinceUnixEpoch(DateTimeToMs(utc) - kUnixEpochMs);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceUnixEpoch));
}

TDateTime FromTimePoint(std::chrono::system_clock::time_point tp) {
    // Flooring sends a sub-millisecond instant before the Unix epoch to the earlier millisecond,
    // not toward zero.
    const auto sinceUnixEpoch = std::chrono::floor<std::chrono::milliseconds>(tp.time_since_epoch());
    return MsToDateTime(sinceUnixEpoch.count() + kUnixEpochMs);
}

int64_t Round(double v) {
    if (!std::isfinite(v)) {
        throw std::out_of_range("cannot round " + std::to_string(v) + " to an integer");
    }
    // Done by hand so that the result does not depend on the FPU rounding mode
    // that some library may have left behind.
    const double below = std::floor(v);
    const double rest = v - below;
    double rounded = below;
    // A half goes up only from an odd floor. For -2.5 the floor is -3 and fmod(-3, 2) is -1, so
    // the result is -2. For 2.5 the floor 2 is even and stays.
    if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0)) {
        rounded = below + 1.0;
    }
    // -2^63 is a valid int64_t but 2^63 is not, hence >= on the upper bound only.
    if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) {
        throw std::out_of_range("cannot round " + std::to_string(v) + " to a 64-bit integer");
    }
    return static_cast<int64_t>(rounded);
}

QString Trim(const QString& s) {
    const int from = FirstKept(s);
    return s.mid(from, EndKept(s, from) - from);
}

QString TrimLeft(const QString& s) {
    return s.mid(FirstKept(s));
}

QString TrimRight(const QString& s) {
    return s.left(EndKept(s, 0));
}

}  // namespace platform

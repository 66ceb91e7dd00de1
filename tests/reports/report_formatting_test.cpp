// The shared formatting helpers of the reports.
#include <QLocale>

#include <gtest/gtest.h>

#include "platform/date_time.h"
#include "reports/report_formatting.h"

namespace {

using platform::EncodeDateTime;

// Fixture that fixes the default QLocale for each test, so number and date texts built through the
// locale come out the same on any machine.
class ReportFormattingTest : public ::testing::Test {
protected:
    // US English gives the month/day/year dates and the dot decimals the expectations below are
    // written in.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Going back to the C locale keeps the English default from leaking into other suites that run
    // later in the same process.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(ReportFormattingTest, HelperTable) {
    // An exact zero takes the plus-minus sign U+00B1 rather than a plus or a minus.
    EXPECT_EQ(FormatSignedDb(0, 5, 3), "\u00B10.000 dB");
    EXPECT_EQ(FormatSignedDb(-1.5, 5, 3), "-1.500 dB");
    // FormatDeviationDb shows one decimal and puts a plus before a positive value.
    EXPECT_EQ(FormatDeviationDb(0.4), "+0.4 dB");
    // A negative value that rounds to zero is shown as zero, with the zero's
    // sign; a positive one keeps its plus.
    EXPECT_EQ(FormatSignedDb(-0.0004, 5, 3), "\u00B10.000 dB");
    EXPECT_EQ(FormatSignedDb(0.0004, 5, 3), "+0.000 dB");
    // At one decimal -0.04 rounds to 0.0, so it takes the plus-minus sign of zero, like the
    // three-decimal case above.
    EXPECT_EQ(FormatDeviationDb(-0.04), "\u00B10.0 dB");
    // The expected texts fit 48000 samples per second: 120 samples are 2.5 ms, 2400 are 50 ms,
    // 96000 are 2 s and 960000 are 20 s; the longer the duration, the fewer decimals it shows.
    EXPECT_EQ(FormatSampleDuration(120), "2.50ms");
    EXPECT_EQ(FormatSampleDuration(2400), "50ms");
    EXPECT_EQ(FormatSampleDuration(96000), "2.0s");
    EXPECT_EQ(FormatSampleDuration(960000), "20s");
    // A duration that is not positive gives the placeholder "---", for zero and for a negative
    // count alike.
    EXPECT_EQ(FormatSampleDuration(0), "---");
    EXPECT_EQ(FormatSampleDuration(-5), "---");
    // Rounding goes to the nearest second, with a half second rounding up: 23:59:59.600 carries
    // past midnight to 00:00:00, and 10:09:59.500 carries into the next minute.
    EXPECT_EQ(RoundedTimeText(EncodeDateTime(2026, 12, 10, 23, 59, 59, 600)), "00:00:00");
    EXPECT_EQ(RoundedTimeText(EncodeDateTime(2026, 12, 10, 10, 9, 59, 500)), "10:10:00");
    EXPECT_EQ(RoundedTimeText(EncodeDateTime(2026, 12, 10, 10, 9, 58, 500)), "10:09:58");
    // FormatTimeHMS does not round: 03.999 still shows 03 seconds.
    EXPECT_EQ(FormatTimeHMS(EncodeDateTime(2026, 12, 10, 7, 5, 3, 999)), "07:05:03");
    const double start = EncodeDateTime(2026, 12, 10, 23, 30, 0, 0);
    // An end exactly at the midnight after a start on the day before reads 24:00:00, so it does
    // not look earlier than 23:30; one second later it wraps to 00:00:01.
    EXPECT_EQ(FormatEndTime(EncodeDateTime(2026, 12, 11, 0, 0, 0, 0), start), "24:00:00");
    EXPECT_EQ(FormatEndTime(EncodeDateTime(2026, 12, 11, 0, 0, 1, 0), start), "00:00:01");
    EXPECT_EQ(FormatEndTime(EncodeDateTime(2026, 12, 10, 23, 45, 0, 0), start), "23:45:00");
    // At zero decimals 94.5 shows as 94, not 95; a level of zero or below gives "---".
    EXPECT_EQ(ReportLevelText(94.5, 0), "94 dB");
    EXPECT_EQ(ReportLevelText(105.67, 1), "105.7 dB");
    EXPECT_EQ(ReportLevelText(0, 1), "---");
    EXPECT_EQ(ReportLevelText(-333, 1), "---");
    // At midnight only the date is shown; any other time adds hours and minutes.
    EXPECT_EQ(LocalDateTimeText(EncodeDateTime(2026, 12, 11, 0, 0, 0, 0)), "12/11/26");
    EXPECT_EQ(LocalDateTimeText(EncodeDateTime(2026, 12, 11, 9, 5, 30, 0)), "12/11/26 09:05");
    // The version is packed into one 64-bit value: 2026 from bit 48 up, 1 from bit 32 up and 7 in
    // the low bits; with no bits set in between, the third field shows 0.
    EXPECT_EQ(VersionText((int64_t(2026) << 48) | (int64_t(1) << 32) | 7), "2026.1.0.7");
}

TEST_F(ReportFormattingTest, ArgumentsFillInOrderAndLiterally) {
    // Each %d or %s takes the next argument from left to right.
    EXPECT_EQ(FillTextArguments("This document contains %d pages", {"2"}), "This document contains 2 pages");
    EXPECT_EQ(FillTextArguments("on %s at %s.", {"12/10/26", "22:00:00"}), "on 12/10/26 at 22:00:00.");
    // A placeholder with no argument left for it stays as written.
    EXPECT_EQ(FillTextArguments("on %s at %s.", {"12/10/26"}), "on 12/10/26 at %s.");
    // Argument text is inserted literally: a %s or %d inside it is not filled again.
    EXPECT_EQ(FillTextArguments("The printer %s is still printing.", {"Office %s %d"}),
              "The printer Office %s %d is still printing.");
    // A % that is not followed by d or s stays as it is and uses up no argument.
    EXPECT_EQ(FillTextArguments("100% sure %", {"x"}), "100% sure %");
}

}  // namespace

// The calibration log file, in its current and its old format, loaded into a
// log that already holds an entry. A file that cannot be read leaves an empty
// log, a report, and the file itself kept byte for byte beside it; one that
// loads saves in the current format and loads again as the same entries
// (the texts of an old file trimmed, as every stream string is read).
#include <QFile>

#include <cstring>

#include "calibration/calibration_log.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/utf16_bytes.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

template <typename T>
void Put(QByteArray& image, const T& value) {
    image.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(QByteArray& image, const QString& text) {
    Put(image, static_cast<int32_t>(text.size()));
    image.append(test_support::Utf16Bytes(text));
}

// Every entry as the log answers for it, numbers bit for bit (a NaN included).
QByteArray EntriesOf(const TCalLog& log, bool trimmed = false) {
    const auto text = [trimmed](const QString& t) { return trimmed ? platform::Trim(t) : t; };
    QByteArray image;
    for (int32_t id = 0; id < log.NumEntries(); ++id) {
        Put(image, log.GetEntryDateTime(id));
        Put(image, log.GetEntryVal(id));
        Put(image, log.GetEntryMode(id));
        Put(image, log.GetEntryVolume(id));
        PutText(image, text(log.GetEntryCalStr(id)));
        PutText(image, text(log.GetEntryRemark(id)));
        PutText(image, text(log.GetEntryDevice(id)));
    }
    return image;
}

// The readers of derived values: none may throw or overflow on a loaded log.
void ReadEveryDerivedValue(const TCalLog& log) {
    for (int32_t mode : {kCalModeCalibration, kCalModeVerifyBefore, kCalModeVerifyAfter}) {
        (void)log.GetLastCalId(mode);
        (void)log.GetLastCalDate(mode);
        (void)log.GetDifference(mode, 94.0);
        (void)log.NumEntriesF(mode);
    }
    (void)log.GetLastOffId();
    (void)log.GetDevicesList();
    (void)log.GetAverage();
    (void)log.GetSD();
    for (int32_t id = 0; id < log.NumEntries(); ++id) {
        (void)log.GetDelta(id);
        (void)log.GetEntryStr(id);
        (void)log.GetStrings(id);
        (void)log.GetEntryIsPre(id);
        (void)log.GetEntryIsOff(id);
    }
}

void RemoveBadCopies() {
    for (const QString& name : QDir(fuzz::Folder().path()).entryList({QStringLiteral("CalLog.VTL.bad*")}))
        QFile::remove(fuzz::PathOf(name));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseFixedAnswers();
    language = kLangEnglish;
    return 0;
}

static int TestOneInput(const uint8_t* data, size_t size) {
    RemoveBadCopies();
    const QByteArray file = fuzz::Bytes(data, size);
    const QString path = fuzz::WriteFile(QStringLiteral("CalLog.VTL"), file);
    TCalLog log;
    log.AddOff(94.0, QStringLiteral("before"), QString(), QStringLiteral("Mic"), kCalModeCalibration, 0.5, 46000.5);
    fuzz::Require(log.LoadData(path), "an existing file was not loaded");
    if (!log.DamageReport().isEmpty()) {
        fuzz::Require(log.NumEntries() == 0, "a damaged file left entries");
        fuzz::Require(fuzz::ReadFile(path + QStringLiteral(".bad")) == file, "a damaged file was not kept as it was");
        return 0;
    }
    fuzz::Require(fuzz::ReadFile(path) == file, "loading changed the file");
    ReadEveryDerivedValue(log);

    // The first save of an old file keeps its untrimmed texts; from then on a
    // save reads back, and saves again, exactly.
    const QString savedPath = fuzz::PathOf(QStringLiteral("saved.VTL"));
    QString why;
    fuzz::Require(log.SaveData(savedPath, &why), "a loaded log could not be saved");
    TCalLog again;
    fuzz::Require(again.LoadData(savedPath) && again.DamageReport().isEmpty(), "a saved log did not load");
    fuzz::Require(EntriesOf(again) == EntriesOf(log, true), "load, save, load changed the log");
    fuzz::Require(again.SaveData(savedPath, &why), "a reloaded log could not be saved");
    const QByteArray saved = fuzz::ReadFile(savedPath);
    TCalLog third;
    fuzz::Require(third.LoadData(savedPath) && EntriesOf(third) == EntriesOf(again), "a saved log loaded differently");
    fuzz::Require(third.SaveData(savedPath, &why) && fuzz::ReadFile(savedPath) == saved, "a second save wrote other bytes");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::WithinASecond(size, [&] { return TestOneInput(data, size); });
}

// The location store's file, loaded into a store that already holds a
// location and settings of its own. A damaged file leaves the store as
// Clear() leaves it and is set aside byte for byte as "locInfo.vld.bad" at the
// next write; one that loads is read with every reader the wizard shows it
// with, then saves and loads again as the same store; an empty store keeps no
// file at all.
#include <QFileInfo>

#include <bit>
#include <unordered_set>

#include "calibration/location_store.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/utf16_bytes.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

const QString kFileName = QStringLiteral("locInfo.vld");

template <typename T>
void Put(QByteArray& image, const T& value) {
    image.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Everything the store answers for, numbers bit for bit (a NaN included).
// The save time is left out: every save writes its own.
QByteArray StoreImage(const TKorrLocation& store) {
    QByteArray image;
    for (int32_t value : {store.GetDauer(), store.GetSeV(), store.GetInVol(), store.GetOutVol(), store.GetMode(),
                          static_cast<int32_t>(store.GetUseTg())}) {
        Put(image, value);
    }
    Put(image, store.GetCalM());
    Put(image, store.GetCalR());
    for (int32_t id = 0; id < store.GetLocCount(); ++id) {
        const TLocInfo loc = store.GetEntry(id);
        for (double value : {loc.kFA, loc.kFC, loc.kFZ, loc.kTime, loc.splA, loc.splC, loc.splZ}) {
            Put(image, value);
        }
        Put(image, static_cast<int32_t>(loc.locText.size()));
        image.append(test_support::Utf16Bytes(loc.locText));
    }
    return image;
}

// The readers the wizard shows a store with: none may throw or overflow on a
// loaded one. The blank locations a cut file keeps share one date, and a
// 64 kB file can hold 65,536 of them: each date is shown once.
void ReadEveryDerivedValue(const TKorrLocation& store) {
    (void)store.GetIdKFA();
    (void)store.GetIdKFC();
    (void)store.GetIdKFZ();
    (void)store.GetARef();
    (void)store.GetCRef();
    (void)store.GetZRef();
    (void)store.GetASpl();
    (void)store.GetCSpl();
    (void)store.GetZSpl();
    (void)store.GetNumDifLoc();
    (void)store.DoesCalFit(store.GetCalM(), store.GetCalR());
    std::unordered_set<uint64_t> shownDates;
    for (int32_t id = 0; id < store.GetLocCount(); ++id) {
        (void)store.GetValueInfoString(id);
        const bool newDate = shownDates.insert(std::bit_cast<uint64_t>(store.GetDateTime(id))).second;
        (void)store.GetLocText(id, newDate);
    }
}

// A store that already holds something, so that what a load keeps or drops shows.
void FillBefore(TKorrLocation& store) {
    store.SetKorrConfig(117.0, 119.0, kModeTwoMics);
    store.SetDauer(45);
    store.SetSeTgVol(-25);
    store.SetInVal(-30);
    store.SetOutVal(-12);
    store.SetUseTg(true);
    store.Add(-1.5, -2.0, -2.5, 46000.5, 0.25, 0.5, 0.75, QStringLiteral("before"));
}

// What a damaged file leaves: the store as Clear() leaves the filled one.
const QByteArray& ClearedImage() {
    static const QByteArray image = [] {
        const QString folder = fuzz::PathOf(QStringLiteral("cleared"));
        QDir().mkpath(folder);
        TKorrLocation store(folder);
        FillBefore(store);
        store.Clear();
        return StoreImage(store);
    }();
    return image;
}

void RemoveEarlierFiles() {
    for (const QString& name : QDir(fuzz::Folder().path()).entryList({kFileName + QLatin1Char('*')}))
        QFile::remove(fuzz::PathOf(name));
}

}  // namespace

// The store's reports are worded from the text table, in the program's language.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    language = kLangEnglish;
    return 0;
}

static int TestOneInput(const uint8_t* data, size_t size) {
    RemoveEarlierFiles();
    const QByteArray file = fuzz::Bytes(data, size);
    TKorrLocation store(fuzz::Folder().path());
    FillBefore(store);
    const QString path = fuzz::WriteFile(kFileName, file);
    store.LoadValues();
    fuzz::Require(!store.NeedSave(), "a load left the store marked for saving");
    fuzz::Require(fuzz::ReadFile(path) == file, "loading changed the file");
    const QByteArray loaded = StoreImage(store);
    fuzz::Require(store.Finish(), "the store could not be written");
    const QString report = store.TakeReport();
    if (QFileInfo::exists(path + QStringLiteral(".bad"))) {
        fuzz::Require(loaded == ClearedImage(), "a damaged file did not leave the store cleared");
        fuzz::Require(fuzz::ReadFile(path + QStringLiteral(".bad")) == file, "a damaged file was not kept as it was");
        fuzz::Require(!QFileInfo::exists(path), "the empty store replaced a damaged file");
        fuzz::Require(report.contains(kFileName + QStringLiteral(".bad")), "setting a damaged file aside was not told");
        return 0;
    }
    fuzz::Require(report.isEmpty(), "a readable file was reported");
    ReadEveryDerivedValue(store);
    if (store.GetLocCount() == 0) {
        fuzz::Require(!QFileInfo::exists(path), "an empty store kept its file");
        return 0;
    }
    TKorrLocation again(fuzz::Folder().path());
    fuzz::Require(StoreImage(again) == loaded, "load, save, load changed the store");
    // Emptied, its last write at destruction removes the file instead of
    // saving every location once more.
    again.Clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::WithinASecond(size, [&] { return TestOneInput(data, size); });
}

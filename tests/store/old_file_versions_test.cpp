// Measurement files of the older versions 2 to 5 and 7 to 13, written by the
// fixture generator byte by byte, loaded through the measurement-file loader
// and, where a single reader rule is at stake, read directly.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "platform/user_dialogs.h"
#include "store/header_words.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "tests/store/measurement_file_fixture.h"
#include "tests/store/old_file_fixtures.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using namespace old_files;

// Counts found by walking a store's lists. The defaulted equality lets one EXPECT_EQ compare all
// three counts, and the zero defaults make ListSizes{} mean a store with no list entries at all.
struct ListSizes {
    int values = 0;
    int blocks = 0;
    int messages = 0;
    bool operator==(const ListSizes&) const = default;
};

// The lists themselves, not the header's counts of them.
ListSizes ListsOf(const TDaten& s) {
    // Each loop uses the current count as the next index to probe, so each count ends at the first
    // index the store does not answer for.
    ListSizes l;
    while (s.GetWert(l.values).id != -1) ++l.values;
    for (;;) {
        // The preset id -99 stays in the probe only if GetBlock writes nothing for this index,
        // which is how the loop finds the end of the block list.
        TBlockDaten8 probe;
        probe.id = -99;
        s.GetBlock(l.blocks, probe);
        if (probe.id == -99) break;
        ++l.blocks;
    }
    while (s.GetSms(l.messages).meldung != QStringLiteral("Invalid Id: %1").arg(l.messages)) ++l.messages;
    return l;
}

// What a fresh store holds after the loader's header validation.
TSaveData13 FreshNumbers() {
    // Reader-untouched numeric fields are compared against this default store after
    // ValidateHeader, the same step the loader runs on its header.
    TDaten fresh;
    fresh.ValidateHeader();
    return fresh.GetHeader().theData;
}
// The texts are compared against a default store without header validation.
TsaveItHeader13 FreshHeader() { return TDaten().GetHeader(); }

// Blocks of versions up to 10 get ids 1 and 2 and valDif 0 on loading. Later versions keep the
// file's ids 17 and 18 and its valDif 3.
bool Renumbered(int version) { return version <= 10; }
// Only versions 8, 9, 12 and 13 of the old range carry a message list. For example, 10 and 11 give
// no messages.
bool HasMessages(int version) { return version == 8 || version == 9 || version >= 12; }

// Everything a full load of the standard fixture must give.
void ExpectStandardFixture(const TDaten& s, int version, const QString& hints = ExpectedHinweis()) {
    // The trace puts the version into every failure message, because callers run this check in
    // loops over versions.
    SCOPED_TRACE(testing::Message() << "version " << version);
    const TsaveItHeader13 h = s.GetHeader();
    const TSaveData13& d = h.theData;
    const TSaveData13 fresh = FreshNumbers();
    const TsaveItHeader13 freshTexts = FreshHeader();
    const bool short29 = version <= 5;    // versions with linear peaks and short records
    // Versions 2 and 3 carry no COPY* texts and no microphone calibration, so those fields stay
    // empty, 0 or -200.
    const bool early = version <= 3;
    // Versions 10 and up store the texts as a stream. They hold their own KALOFF, textKorrIC and
    // textKorrIF instead of copies of other texts.
    const bool streamTexts = version >= 10;

    // Texts, umlauts and multi-line joins included.
    EXPECT_EQ(h.Soundkarte, QStringLiteral("USB Audio"));
    EXPECT_EQ(h.Ort, ExpectedOrt());
    EXPECT_EQ(h.Plz, QStringLiteral("50667"));
    EXPECT_EQ(h.LocationText, ExpectedLocation());
    EXPECT_EQ(h.Adresse, QStringLiteral("Domplatz 1"));
    EXPECT_EQ(h.Veranstaltung, ExpectedVeranstaltung());
    EXPECT_EQ(h.Veranstalter, QStringLiteral("Stadt K\u00f6ln"));
    EXPECT_EQ(h.Verantwortlicher, QStringLiteral("M\u00fcller Akustik"));
    EXPECT_EQ(h.ZEITRAUM, QStringLiteral("18-23 Uhr"));
    EXPECT_EQ(h.KALTEXT, ExpectedKalText());
    EXPECT_EQ(h.textKorrIA, ExpectedKorrIA(version));
    EXPECT_EQ(h.KORRE, ExpectedKorrE());
    EXPECT_EQ(h.KORRCALC, QStringLiteral("Rechnung\r\nTeil 2"));
    EXPECT_EQ(h.LimitText, ExpectedLimitText());
    EXPECT_EQ(h.PAFIRMA, QStringLiteral("PA GmbH"));
    EXPECT_EQ(h.UNTERSCHREIB, ExpectedUnterschreib());
    EXPECT_EQ(h.PAKONTAKT, QStringLiteral("0221 123"));
    EXPECT_EQ(h.HINWEIS, hints);
    EXPECT_EQ(h.PA, QStringLiteral("Line Array"));
    EXPECT_EQ(h.KORMAXPos, QStringLiteral("FOH"));
    EXPECT_EQ(h.KORMESSPos, QStringLiteral("B\u00fchnenrand"));
    EXPECT_EQ(h.myOwnName, QStringLiteral("messung.vtm"));
    // Below version 10 KALOFF repeats the calibration text.
    EXPECT_EQ(h.KALOFF, streamTexts ? QStringLiteral("Pegelpr\u00fcfer") : ExpectedKalText());
    // Versions up to 4 keep the store's default regulation. Version 5 derives it from MODUSID,
    // which is 0 in the standard fixture and gives the DIN text. From version 7 on the file's own
    // text is read.
    const QString verordnung = version <= 4   ? freshTexts.Verordnung
                               : version == 5 ? QStringLiteral("DIN 15905-5")
                                              : ExpectedVerordnung();
    EXPECT_EQ(h.Verordnung, verordnung);
    const QString korrIA = ExpectedKorrIA(version);
    // Versions 2, 3 and 8 leave textKorrIC empty. Versions 4, 5, 7 and 9 copy textKorrIA into it.
    EXPECT_EQ(h.textKorrIC, streamTexts ? QStringLiteral("C-Korrektur") : early || version == 8 ? QString() : korrIA);
    // Version 8 is the one version that keeps the store's default textKorrIF rather than an empty
    // or copied text.
    EXPECT_EQ(h.textKorrIF, streamTexts    ? QStringLiteral("Z-Korrektur")
                            : early        ? QString()
                            : version == 8 ? freshTexts.textKorrIF
                                           : korrIA);
    EXPECT_EQ(h.COPYKALFROM, early ? QString() : QStringLiteral("kal.vtm"));
    EXPECT_EQ(h.COPYKORFROM, early ? QString() : QStringLiteral("kor.vtm"));
    EXPECT_EQ(h.COPYDATAFROM, early ? QString() : QStringLiteral("daten.vtm"));

    // Numbers copied from the file.
    EXPECT_EQ(+d.start, kT0);
    // Unary plus hands EXPECT_EQ a plain value instead of a reference to the field itself.
    EXPECT_EQ(+d.LIMITLEQ, 99);
    EXPECT_EQ(+d.LIMITPEAK, 135);
    EXPECT_EQ(+d.STOP, kT0 + 0.2);
    EXPECT_EQ(+d.KALTIME, kT0 - 0.01);
    EXPECT_EQ(+d.kalVal, 100.0);
    EXPECT_EQ(+d.korrTimeA, kT0 - 0.005);
    EXPECT_EQ(+d.korrA, 2.5);
    EXPECT_EQ(+d.korrC, 1.5);
    EXPECT_EQ(+d.KORRTYP, 1);
    EXPECT_EQ(+d.MAXVAL, 99.5);
    EXPECT_EQ(+d.WARNPEAK, 130);
    EXPECT_EQ(+d.WARNLEQ, 94);
    EXPECT_EQ(+d.INTERVAL, 60);
    EXPECT_EQ(+d.MODUSID, 0);
    EXPECT_EQ(+d.LEQMaxVal, 97.25);
    EXPECT_EQ(+d.LEQKMaxVal, 99.75);
    // Versions 2, 10, 11 and 13 carry kT0 + 0.1. Every other version, 12 included, keeps the
    // default LEQMaxTime.
    EXPECT_EQ(+d.LEQMaxTime, version == 2 ? kT0 + 0.1 : streamTexts && version != 12 ? kT0 + 0.1 : +fresh.LEQMaxTime);
    EXPECT_EQ(+d.GTOP, 120);
    EXPECT_EQ(+d.DAUERLEQ, 1800);
    EXPECT_EQ(+d.DAUERLEQKURZ, 10);
    EXPECT_EQ(+d.PEAKWERTE, 1680);
    EXPECT_EQ(+d.GRANGE, 90 | kCurveBits);

    // Derived and version-dependent values.
    const int32_t ownVersion = version == 10 || version == 11 || version == 13 ? version : 14;
    EXPECT_EQ(+d.Version, ownVersion);
    // Only version 13 carries reference levels. Every other version leaves all three at -1.
    const double ref = version == 13 ? kFileRefLevel : -1.0;
    EXPECT_EQ(+d.kalRefSpl, ref);
    EXPECT_EQ(+d.offVRefSpl, ref);
    EXPECT_EQ(+d.offNRefSpl, ref);
    // Trace for the short-record versions: linear peak 1.0 gives 0 dB, plus kalVal 100 and korrC
    // 1.5, which is 101.5.
    EXPECT_EQ(+d.PEAKMaxVal, short29 ? 101.5 : kPeakMaxLevel);  // 20 log10(1.0) + kalVal + korrC
    // Versions 7 to 9 have no separate C time and copy korrTimeA's kT0 - 0.005. Stream versions
    // store kT0 - 0.004. Versions up to 5 give 0.
    EXPECT_EQ(+d.korrTimeC, short29 ? 0.0 : streamTexts ? kT0 - 0.004 : kT0 - 0.005);
    EXPECT_EQ(+d.korrTimeZ, short29 ? 0.0 : streamTexts ? kT0 - 0.003 : kT0 - 0.005);
    EXPECT_EQ(+d.korrEMess, streamTexts ? kT0 - 0.006 : kT0 - 0.005);
    EXPECT_EQ(+d.offValVor, streamTexts ? 93.9 : 0.0);
    EXPECT_EQ(+d.offTimeNach, streamTexts ? kT0 + 0.21 : 0.0);
    EXPECT_EQ(+d.KORRF, streamTexts ? 0.5 : 0.0);
    // Versions up to 9 give -60. Versions 10 and 11 keep the default. Versions 12 and 13 read -50.
    EXPECT_EQ(+d.minSPLKorr, version <= 9 ? -60 : version <= 11 ? +fresh.minSPLKorr : -50);
    EXPECT_EQ(+d.COPYSTATE, early ? 0 : version == 5 ? +fresh.COPYSTATE : 5);
    EXPECT_EQ(+d.VTVERSION, version <= 4 ? 0 : kFileVtVersion);  // no program file in tests
    EXPECT_EQ(+d.CalTimeVMic, early ? 0.0 : kT0 - 1.0);
    EXPECT_EQ(+d.CalValVMic, early ? -200.0 : 94.1);
    // LEQ120 is read only by versions 10, 11 and 13. Versions 4 to 9 and 12 keep whatever the
    // store held, which here is the default.
    EXPECT_EQ(+d.LEQ120, early ? 0.0 : version == 10 || version == 11 || version == 13 ? 92.5 : +fresh.LEQ120);
    EXPECT_EQ(+d.NachKomma, short29 ? 0 : 1);
    EXPECT_EQ(+d.MessDauerFree, short29 ? 0 : 120);
    EXPECT_EQ(+d.LEQFull, short29 ? 0.0 : 96.5);
    EXPECT_EQ(+d.NumSMS, HasMessages(version) ? 2 : 0);
    // Versions 5 to 10 take LimitLeqK from LIMITLEQ's 99. Versions 11 and up read their own
    // kFileLimitLeqK.
    EXPECT_EQ(+d.LimitLeqK, version <= 4 ? +fresh.LimitLeqK : version <= 10 ? 99.0 : kFileLimitLeqK);
    // Versions 5 to 12 take leqKWarn from WARNLEQ's 94. Only version 13 reads its own value.
    EXPECT_EQ(+d.leqKWarn, version <= 4 ? +fresh.leqKWarn : version <= 12 ? 94u : kFileLeqKWarn);
    EXPECT_EQ(+d.PRECISION, version <= 4 ? +fresh.PRECISION : version <= 9 ? -1 : 1);
    EXPECT_EQ(+d.ProtokollStatus, version <= 4 ? +fresh.ProtokollStatus : version <= 7 ? 37 : 33);
    EXPECT_EQ(+d.KalGain, version <= 4 || version == 10 || version == 11 ? +fresh.KalGain : version <= 9 ? -200 : 3);
    EXPECT_EQ(+d.statusInfo, version == 8 || version == 9 ? 0 : version >= 12 ? 2 : +fresh.statusInfo);
    // Versions 2 and 3 start from the default GEWICHTUNG and set peak to C and both Leq quantities
    // to A. Versions 10, 11 and 13 read 0x112 from the file. The rest keep the default.
    const int32_t weighting = early ? WithWeighting(WithWeighting(WithWeighting(fresh.GEWICHTUNG, kQuantityPeak,
                                                                                kWeightingC),
                                                                  kQuantityLeq, kWeightingA),
                                                    kQuantityLeqK, kWeightingA)
                              : streamTexts && version != 12 ? 0x112
                                                             : +fresh.GEWICHTUNG;
    EXPECT_EQ(+d.GEWICHTUNG, weighting);

    // Lists.
    EXPECT_EQ(s.GetNumBlocks(), 2);
    EXPECT_EQ(s.GetWerteAnzahl(), 3);
    EXPECT_EQ(ListsOf(s), (ListSizes{3, 2, HasMessages(version) ? 2 : 0}));
    for (int b = 0; b < 2; ++b) {
        TBlockDaten8 block;
        s.GetBlock(b, block);
        EXPECT_EQ(block.id, Renumbered(version) ? b + 1 : 17 + b);
        EXPECT_EQ(block.valDif, Renumbered(version) ? 0 : 3);
        EXPECT_EQ(+block.dBCMax, 121.5 + b);
        EXPECT_EQ(block.currentCount, 14400);
        EXPECT_EQ(+block.leq, 95.25 + b);
        // Below version 12 a block has no LeqK, so leqK is -1 and LeqKHighTime is 0.
        EXPECT_EQ(+block.leqK, version >= 12 ? 97.0 + b : -1.0);
        EXPECT_EQ(+block.LeqKHighTime, version >= 12 ? kT0 + 0.002 : 0.0);
        EXPECT_EQ(+block.start, kT0 + b * 0.02);
        EXPECT_EQ(+block.next, kT0 + (b + 2) * 0.02);
        EXPECT_EQ(+block.PeakHighTime, kT0 + 0.003);
        EXPECT_EQ(block.clipCount, 3 * b);
        EXPECT_EQ(block.remarkStr, b == 1 ? ExpectedRemark() : QString());
    }
    // Values of versions up to 5 are renumbered 1 to 3 with valDif 0. Later versions keep the
    // file's ids 7 to 9 and valDif 1.
    for (int v = 0; v < 3; ++v) {
        const TSaveIT6 w = s.GetWert(v);
        EXPECT_EQ(w.id, short29 ? v + 1 : 7 + v);
        EXPECT_EQ(w.valDif, short29 ? 0 : 1);
        // Value v is stamped (v + 1) minutes after kT0, so the three values lie one minute apart.
        EXPECT_EQ(+w.TimeStamp, kT0 + (v + 1) * kMinute);
        EXPECT_EQ(w.clipCount, v);
        EXPECT_EQ(+w.Peak, 120.0 + v);
        EXPECT_EQ(+w.LeqK, 96.0 + v);
        EXPECT_EQ(+w.leq, 94.0 + v);
    }
    for (int m = 0; m < (HasMessages(version) ? 2 : 0); ++m) {
        const TSMS message = s.GetSms(m);
        EXPECT_EQ(message.zeitpunkt, kT0 + 0.01 * (m + 1));
        EXPECT_EQ(message.meldung, ExpectedMessage(m));
    }
}

// Each test writes its fixtures into the fixture's directory through Path, and scripts the user's
// answers on dialogs before each load that asks something.
class OldFileVersionsTest : public MeasurementFileFixture {
protected:
    // The file name depends only on the version, so a later call for the same version overwrites
    // the earlier file.
    QString FileOf(int version, const Content& c = {}) {
        const QString path = Path(QStringLiteral("v%1.vtm").arg(version));
        WriteAll(path, OldFile(version, c));
        return path;
    }
    // A store holding something else, so that a failed load that changes it shows.
    static void FillOther(TDaten& store) {
        store.SetVeranstaltung(QStringLiteral("before"));
        TSaveIT6 value;
        value.id = 0;
        value.TimeStamp = kT0;
        value.leq = 90.0;
        store.AddWert(value);
        store.AddSms(QStringLiteral("before"));
    }
};

TEST_F(OldFileVersionsTest, EveryVersionLoadsWholeAndAsksToConvert) {
    for (int version : kOldVersions) {
        const QString fn = FileOf(version);
        const QByteArray onDisk = ReadAll(fn);
        // The answer must be scripted before the load, because the loader asks its conversion
        // question during LoadFromFile.
        dialogs.ScriptMessage(platform::kMessageRight);  // "Cancel": keep the old file
        TDaten store;
        QString why;
        // Inside the loop an ASSERT ends the whole test, so the versions after a failing one are
        // not checked.
        ASSERT_EQ(store.LoadFromFile(fn, kLoadEverything, &why), kLoadDone) << version << " " << why.toStdString();
        EXPECT_TRUE(store.Loaded());
        ExpectStandardFixture(store, version);
        // The versions expected to report the current version are exactly those for which
        // ExpectStandardFixture expects Version 14.
        EXPECT_EQ(store.IsCurrentVersion(), version <= 9 || version == 12) << version;
        const auto messages = dialogs.messages();
        ASSERT_FALSE(messages.empty());
        // The last dialog is the conversion question that the scripted Cancel answers.
        EXPECT_EQ(messages.back().textId, 783);
        EXPECT_EQ(messages.back().leftCaptionId, 843);
        // The answer Cancel leaves the old file byte for byte as it was.
        EXPECT_EQ(ReadAll(fn), onDisk);
    }
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

TEST_F(OldFileVersionsTest, HeaderOnlyReadsLeaveTheListsAsTheVersionSays) {
    for (int version : kOldVersions) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        // Both header modes must leave the lists empty. Only the counts differ by version.
        for (int32_t mode : {kLoadHeaderOnly, kLoadHeaderForImport}) {
            TDaten store;
            QString why;
            const int32_t result = store.LoadFromFile(FileOf(version), mode, &why);
            if (version == 3) {
                // Version 3 is read whole only; the store stays as it was.
                EXPECT_EQ(result, kLoadFailed);
                EXPECT_TRUE(why.contains(QStringLiteral("version 3"))) << why.toStdString();
                EXPECT_EQ(store.GetVeranstaltung(), QString());
                continue;
            }
            ASSERT_EQ(result, kLoadDone) << why.toStdString();
            // A header-only read does not mark the store as loaded, even though the header texts
            // are filled.
            EXPECT_FALSE(store.Loaded());
            EXPECT_EQ(store.GetVeranstaltung(), ExpectedVeranstaltung());
            EXPECT_EQ(ListsOf(store), ListSizes{});
            // Versions 10, 11 and 13 copy the file's block and value counts into the header. The
            // other versions leave 0 there while the lists stay empty.
            const bool keepsCounts = version == 10 || version == 11 || version == 13;
            EXPECT_EQ(store.GetNumBlocks(), keepsCounts ? 2 : 0);
            EXPECT_EQ(store.GetWerteAnzahl(), keepsCounts ? 3 : 0);
            // The message count is taken from the header even in a header-only read, though no
            // message entries are read.
            EXPECT_EQ(store.GetSmsCount(), HasMessages(version) ? 2 : 0);
        }
    }
    EXPECT_TRUE(dialogs.messages().empty());  // no conversion question without the lists
}

// Reads fixture bytes straight into store with the given load mode.
int32_t ReadDirect(TDaten& store, QByteArray bytes, int32_t loadMode, int32_t version) {
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(bytes.size() / 2);  // the reader starts at the beginning whatever the position
    return store.ReadOldFormat(stream, loadMode, version);
}

// Each case is a named lambda, so one test walks many reader rules and the trace names the case
// that failed.
TEST_F(OldFileVersionsTest, EdgeCasesOfTheReaders) {
    const TsaveItHeader13 defaults = FreshHeader();
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"versions without a reader", [&] {
             // A direct read with an unsupported version returns 1. Unlike a failed LoadFromFile,
             // it resets the store: the text filled in by FillOther goes back to the default and
             // all lists are empty.
             for (int32_t version : {6, 14, 1, -5, 0, 15}) {
                 TDaten store;
                 FillOther(store);
                 EXPECT_EQ(ReadDirect(store, OldFile(9), kLoadEverything, version), 1) << version;
                 EXPECT_EQ(store.GetVeranstaltung(), defaults.Veranstaltung);
                 EXPECT_EQ(ListsOf(store), ListSizes{});
             }
         }},
        {"version 2 of 5000 bytes", [&] {
             TDaten store;
             FillOther(store);
             // A version 2 file cut to 5000 bytes fails and leaves no list entries, including
             // FillOther's value and message.
             EXPECT_EQ(ReadDirect(store, OldFile(2).left(5000), kLoadEverything, 2), 1);
             EXPECT_EQ(ListsOf(store), ListSizes{});
         }},
        {"old peak codes", [&] {
             // Old peak codes map 0 to C, 1 to A and 7 to Z. The two Leq quantities become A
             // whatever the code.
             const std::pair<int32_t, int32_t> codes[] = {{0, kWeightingC}, {1, kWeightingA}, {7, kWeightingZ}};
             for (int32_t version : {2, 3}) {
                 for (const auto& [code, weighting] : codes) {
                     Content c;
                     c.oldPeakCode = code;
                     TDaten store;
                     ASSERT_EQ(ReadDirect(store, OldFile(version, c), kLoadEverything, version), 0);
                     EXPECT_EQ(store.GetFilter(kQuantityPeak), weighting) << version << " " << code;
                     EXPECT_EQ(store.GetFilter(kQuantityLeq), kWeightingA);
                     EXPECT_EQ(store.GetFilter(kQuantityLeqK), kWeightingA);
                 }
             }
         }},
        {"linear peak maxima", [&] {
             // A linear peak becomes 20 log10(linear) + 101.5. A peak of 0 or below gives 0.0
             // instead of a logarithm of a value that is not positive.
             const std::pair<double, double> peaks[] = {{1.0, 101.5}, {0.5, 20.0 * std::log10(0.5) + 101.5},
                                                        {0.0, 0.0}, {-1.0, 0.0}};
             for (int32_t version : {2, 3, 4, 5}) {
                 for (const auto& [linear, level] : peaks) {
                     Content c;
                     c.linearPeak = linear;
                     TDaten store;
                     ASSERT_EQ(ReadDirect(store, OldFile(version, c), kLoadEverything, version), 0);
                     EXPECT_DOUBLE_EQ(store.GetHeader().theData.PEAKMaxVal, level) << version << " " << linear;
                 }
             }
             // Pins the expected level for 0.5 to about 95.48, so a wrong formula cannot pass by
             // giving the same wrong number on both sides.
             EXPECT_NEAR(20.0 * std::log10(0.5) + 101.5, 95.48, 0.01);
         }},
        {"regulation of version 5 by MODUSID", [&] {
             for (int32_t modus : {0, 1}) {
                 Content c;
                 c.modusId = modus;
                 TDaten store;
                 ASSERT_EQ(ReadDirect(store, OldFile(5, c), kLoadEverything, 5), 0);
                 // MODUSID 0 gives the DIN regulation; any other tested value gives the
                 // user-defined text.
                 EXPECT_EQ(store.GetVorschrift(), modus == 0 ? QStringLiteral("DIN 15905-5")
                                                             : QStringLiteral("User defined setting"));
             }
         }},
        {"negative WARNLEQ", [&] {
             // For versions 5 to 12 a negative WARNLEQ gives a LeqK warning level of 95. Version
             // 13 is left out because it reads its own leqKWarn.
             for (int32_t version : {5, 7, 8, 9, 10, 11, 12}) {
                 Content c;
                 c.warnLeq = -1;
                 TDaten store;
                 ASSERT_EQ(ReadDirect(store, OldFile(version, c), kLoadEverything, version), 0) << version;
                 EXPECT_EQ(store.GetWarnLeqK(), 95) << version;
             }
         }},
        {"version 8 header only with NumSMS 3", [&] {
             // In a header-only read the message count comes from the header (3), while the list
             // itself stays empty.
             Content c;
             c.numSms = 3;
             c.writtenSms = 3;
             TDaten store;
             ASSERT_EQ(ReadDirect(store, OldFile(8, c), kLoadHeaderOnly, 8), 0);
             EXPECT_EQ(store.GetSmsCount(), 3);
             EXPECT_EQ(ListsOf(store), ListSizes{});
         }},
        {"version 3 header only", [&] {
             TDaten store;
             // Version 3 has no header-only reader, so the direct read returns 1.
             EXPECT_EQ(ReadDirect(store, OldFile(3), kLoadHeaderOnly, 3), 1);
             EXPECT_EQ(ListsOf(store), ListSizes{});
         }},
        {"version 4 keeps LEQ120, the regulation and the weightings", [&] {
             // The preset values show that a version 4 read leaves LEQ120, the regulation and the
             // two weightings as the store already held them.
             TDaten store;
             store.SetLEQ120(88.5);
             store.SetVorschrift(QStringLiteral("Eigene Regel"));
             store.SetFilter(kQuantityPeak, kWeightingZ);
             store.SetFilter(kQuantityLeq, kWeightingC);
             ASSERT_EQ(ReadDirect(store, OldFile(4), kLoadEverything, 4), 0);
             EXPECT_EQ(store.GetLEQ120(), 88.5);
             EXPECT_EQ(store.GetVorschrift(), QStringLiteral("Eigene Regel"));
             EXPECT_EQ(store.GetFilter(kQuantityPeak), kWeightingZ);
             EXPECT_EQ(store.GetFilter(kQuantityLeq), kWeightingC);
         }},
        {"version 10 with NumBlock 0", [&] {
             // A version 10 file with no blocks drops the block already in the store, so the block
             // list ends empty while the file's three values are read.
             Content c;
             c.numBlock = 0;
             c.writtenBlocks = 0;
             TDaten store;
             TBlockDaten8 old;
             old.id = 5;
             store.AddBlock(old);
             ASSERT_EQ(ReadDirect(store, OldFile(10, c), kLoadEverything, 10), 0);
             EXPECT_EQ(ListsOf(store), (ListSizes{3, 0, 0}));
         }},
        {"versions 12 and 13 compared", [&] {
             TDaten v12;
             TDaten v13;
             ASSERT_EQ(ReadDirect(v12, OldFile(12), kLoadEverything, 12), 0);
             ASSERT_EQ(ReadDirect(v13, OldFile(13), kLoadEverything, 13), 0);
             const TSaveData13 a = v12.GetHeader().theData;
             const TSaveData13 b = v13.GetHeader().theData;
             // Version 12 is raised to 14 while 13 keeps its number, and only 13 carries a
             // reference level.
             EXPECT_EQ(+a.Version, 14);
             EXPECT_EQ(+b.Version, 13);
             EXPECT_EQ(+a.kalRefSpl, -1.0);
             EXPECT_EQ(+b.kalRefSpl, kFileRefLevel);
             // The fields both carry agree.
             EXPECT_EQ(+a.korrTimeZ, +b.korrTimeZ);
             EXPECT_EQ(+a.KORRF, +b.KORRF);
             EXPECT_EQ(+a.PEAKMaxVal, +b.PEAKMaxVal);
             EXPECT_EQ(+a.VTVERSION, +b.VTVERSION);
             EXPECT_EQ(+a.minSPLKorr, +b.minSPLKorr);
             EXPECT_EQ(+a.LimitLeqK, +b.LimitLeqK);
             EXPECT_EQ(v12.GetHeader().KALOFF, v13.GetHeader().KALOFF);
             EXPECT_EQ(ListsOf(v12), ListsOf(v13));
             // Version 12 header only: list counts 0, messages counted.
             TDaten header12;
             // A header-only read of version 12 leaves the block count at 0 but still counts the
             // two messages.
             ASSERT_EQ(ReadDirect(header12, OldFile(12), kLoadHeaderOnly, 12), 0);
             EXPECT_EQ(header12.GetNumBlocks(), 0);
             EXPECT_EQ(header12.GetSmsCount(), 2);
         }},
        {"cut inside a 192-byte block", [&] {
             for (int32_t version : {12, 13}) {
                 const QByteArray whole = OldFile(version);
                 // Walks back from the end: two 192-byte blocks, three 44-byte values and two
                 // messages. Each message takes 8 + 4 bytes plus two bytes per character. The last
                 // term adds the extra characters of the second, longer message.
                 const qint64 blocksStart = whole.size() - 2 * 192 - 3 * 44 -
                                            2 * (8 + 4 + 2 * static_cast<qint64>(ExpectedMessage(0).size())) -
                                            (2 * ExpectedMessage(1).size() - 2 * ExpectedMessage(0).size());
                 TDaten store;
                 // The cut falls 100 bytes into the second block. The read fails with 1 and leaves
                 // no list entries at all, not even the first block.
                 EXPECT_EQ(ReadDirect(store, whole.left(blocksStart + 192 + 100), kLoadEverything, version), 1);
                 EXPECT_EQ(ListsOf(store), ListSizes{});
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The same password is used for enciphering and for the scripted prompts. Any other script order
// would hand the wrong answer to a dialog.
TEST_F(OldFileVersionsTest, EncipheredOldFilesOpenWithTheirPassword) {
    for (int version : {9, 13}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        const QString fn = Path(QStringLiteral("secret%1.vtm").arg(version));
        const QByteArray sealed = EncipherFileImage(OldFile(version), QStringLiteral("geheim"));
        WriteAll(fn, sealed);

        // A wrong password retries; the right one opens it.
        dialogs.ScriptPassword(QStringLiteral("falsch"));
        dialogs.ScriptMessage(platform::kMessageRight);  // "Repeat"
        dialogs.ScriptPassword(QStringLiteral("geheim"));
        dialogs.ScriptMessage(platform::kMessageRight);  // no conversion
        TDaten store;
        ASSERT_EQ(store.LoadFromFile(fn, kLoadEverything), kLoadDone);
        ExpectStandardFixture(store, version);
        // The first recorded message is the one after the wrong password. The second is the
        // conversion question.
        EXPECT_EQ(dialogs.messages().at(0).textId, 999);
        EXPECT_EQ(dialogs.messages().at(1).textId, 783);

        // Header only with the prompt, and without it.
        dialogs.ScriptPassword(QStringLiteral("geheim"));
        TDaten header;
        ASSERT_EQ(header.LoadFromFile(fn, kLoadHeaderForImport), kLoadDone);
        EXPECT_EQ(header.GetORT(), ExpectedOrt());
        QString why;
        EXPECT_EQ(header.LoadFromFile(fn, kLoadHeaderOnly, &why), kLoadFailed);
        EXPECT_TRUE(why.contains(QStringLiteral("enciphered"))) << why.toStdString();
        EXPECT_EQ(header.GetORT(), ExpectedOrt());

        // Cancel gives 2 and changes nothing.
        const QByteArray before = Snapshot(store);
        dialogs.ScriptPasswordCancel();
        EXPECT_EQ(store.LoadFromFile(fn, kLoadEverything), kLoadCancelled);
        EXPECT_EQ(Snapshot(store), before);
        EXPECT_EQ(ReadAll(fn), sealed);
    }
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
    EXPECT_EQ(dialogs.pendingCount(), 0);
}

// The answer "Save" at the conversion question rewrites the old file as version 14, keeping it
// enciphered when it was. This is checked by reading the bytes on disk.
TEST_F(OldFileVersionsTest, SaveConvertsEveryVersionToAFileThatLoadsBackTheSame) {
    for (int version : kOldVersions) {
        for (const bool enciphered : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (enciphered ? " enciphered" : ""));
            const QString fn = Path(QStringLiteral("convert%1.vtm").arg(version));
            const QString password = enciphered ? QStringLiteral("geheim") : QString();
            WriteAll(fn, enciphered ? EncipherFileImage(OldFile(version), password) : OldFile(version));
            if (enciphered) {
                dialogs.ScriptPassword(password);
            }
            dialogs.ScriptMessage(platform::kMessageLeft);  // "Save"
            TDaten converted;
            ASSERT_EQ(converted.LoadFromFile(fn, kLoadEverything), kLoadDone);
            ASSERT_FALSE(dialogs.messages().empty());
            EXPECT_EQ(dialogs.messages().back().textId, 783);
            EXPECT_TRUE(converted.IsCurrentVersion());

            QByteArray saved = ReadAll(fn);
            EXPECT_EQ(IsEncipheredFile(saved), enciphered);
            if (enciphered) {
                // After deciphering, the first four bytes hold the version as a little-endian
                // int32.
                ASSERT_TRUE(DecipherFileImage(saved, password));
            }
            EXPECT_EQ(qFromLittleEndian<int32_t>(saved.constData()), 14);
            // The file on disk must be exactly the store's Snapshot, so saving during conversion
            // writes what the store holds.
            EXPECT_EQ(saved, Snapshot(converted));

            if (enciphered) {
                dialogs.ScriptPassword(password);
            }
            TDaten back;
            ASSERT_EQ(back.LoadFromFile(fn, kLoadEverything), kLoadDone);
            // Loading the converted file and taking its Snapshot again must give the same bytes,
            // which closes the round trip.
            EXPECT_EQ(Snapshot(back), saved);
            EXPECT_EQ(back.GetHeader().HINWEIS, ExpectedHinweis());
            EXPECT_EQ(ListsOf(back), (ListSizes{3, 2, HasMessages(version) ? 2 : 0}));
        }
    }
    EXPECT_EQ(dialogs.pendingCount(), 0);
}

// Where the sections of a fixture begin: header, blocks, values, messages, end.
std::vector<qint64> SectionBoundaries(int version) {
    const QByteArray whole = OldFile(version);
    Content noLists;
    // The chained assignment sets all three written-record counts to 0 in one statement.
    noLists.writtenBlocks = noLists.writtenWerte = noLists.writtenSms = 0;
    const qint64 header = OldFile(version, noLists).size();
    Content blocksOnly = noLists;
    blocksOnly.writtenBlocks = 2;
    const qint64 blocks = OldFile(version, blocksOnly).size();
    Content withValues = blocksOnly;
    withValues.writtenWerte = 3;
    const qint64 values = OldFile(version, withValues).size();
    return {0, 4, header, blocks, values, whole.size()};
}

TEST_F(OldFileVersionsTest, DamagedFilesFailAndChangeNothing) {
    struct Damage {
        QString name;
        QByteArray bytes;
        // The header-only mode is expected to succeed whenever this value is 1.
        int32_t loadModeFails;  // 1: only the full load fails; 2: every load fails
    };
    // The lambda takes the file by value, so each case gets its own changed copy and good stays
    // intact.
    auto setI32 = [](QByteArray f, qint64 at, int32_t v) {
        qToLittleEndian(v, f.data() + at);
        return f;
    };
    for (int version : kOldVersions) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        const QByteArray good = OldFile(version);
        const std::vector<qint64> at = SectionBoundaries(version);
        std::vector<Damage> cases;
        // A header-only read reads nothing beyond the header: damage there
        // fails only the full load.
        for (size_t i = 1; i + 1 < at.size(); ++i) {
            // Equal neighbouring boundaries mean an empty section. Cutting there would repeat an
            // earlier case.
            if (at[i] == at[i + 1]) continue;  // a section the version does not have
            const int32_t inHeader = i == 1 ? 2 : 1;
            cases.push_back({QStringLiteral("cut at boundary %1").arg(i), good.left(at[i]), inHeader});
            cases.push_back(
                {QStringLiteral("cut inside section %1").arg(i), good.left((at[i] + at[i + 1]) / 2), inHeader});
        }
        cases.push_back({QStringLiteral("last byte missing"), good.left(good.size() - 1), 1});
        const bool old29 = version <= 9;
        // Versions up to 9 take the count's offset from the fixture layout. Versions 10, 11 and 13
        // use 272 and version 12 uses 248.
        const qint64 numBlockAt = old29 ? LayoutOf(version).numBlock : version == 12 ? 248 : 272;
        const qint64 numWerteAt = numBlockAt + 4;
        if (old29) {
            // Versions 10 to 13 read a negative count as an empty list (see below).
            cases.push_back({QStringLiteral("negative block count"), setI32(good, numBlockAt, -1), 1});
            cases.push_back({QStringLiteral("negative value count"), setI32(good, numWerteAt, -3), 1});
        }
        // 0x7FFFFFFF is the largest int32, far more blocks than the file can hold.
        cases.push_back({QStringLiteral("block count beyond the file"), setI32(good, numBlockAt, 0x7FFFFFFF), 1});
        // Only three values are written, so a count of 4 runs the reader past the end of the file.
        cases.push_back({QStringLiteral("value count beyond the file"), setI32(good, numWerteAt, 4), 1});
        if (HasMessages(version)) {
            const qint64 numSmsAt = old29 ? LayoutOf(version).numSms : version == 12 ? 320 : 344;
            cases.push_back({QStringLiteral("message count beyond the file"), setI32(good, numSmsAt, 3), 1});
        }
        if (version >= 10) {
            // A text of any length is read, but not one longer than the file
            // or of a negative length.
            const qint64 firstText = version == 13 ? 368 : 344;
            cases.push_back({QStringLiteral("text longer than the file"),
                             setI32(good, firstText, static_cast<int32_t>(good.size())), 2});
            cases.push_back({QStringLiteral("text of a negative length"), setI32(good, firstText, -2), 2});
        }
        WriteAll(Path("good.vtm"), good);
        TDaten goodHeader;
        // The clean file's header-only result is the reference for the damaged header-only loads
        // that succeed.
        ASSERT_EQ(goodHeader.LoadFromFile(Path("good.vtm"), kLoadHeaderOnly), version == 3 ? kLoadFailed : kLoadDone);
        for (const Damage& c : cases) {
            SCOPED_TRACE(c.name.toStdString());
            WriteAll(Path("damaged.vtm"), c.bytes);
            TDaten store;
            FillOther(store);
            const QByteArray before = Snapshot(store);
            // The full load runs first, so its failure is compared against the untouched Snapshot
            // before a successful header-only load can change the store.
            for (int32_t mode : {kLoadEverything, kLoadHeaderOnly}) {
                // A full load of a damaged file always fails. A header-only load fails only when
                // the damage lies in the header.
                const bool fails = mode == kLoadEverything || c.loadModeFails == 2;
                if (version == 3 && mode != kLoadEverything) continue;  // fails anyway
                dialogs.ScriptMessage(platform::kMessageRight);  // "Cancel" at the reset question
                QString why;
                const int32_t result = store.LoadFromFile(Path("damaged.vtm"), mode, &why);
                EXPECT_EQ(result, fails ? kLoadFailed : kLoadDone) << mode;
                if (fails) {
                    EXPECT_EQ(Snapshot(store), before) << mode;
                    EXPECT_TRUE(why.contains(QStringLiteral("version %1").arg(version))) << why.toStdString();
                } else {
                    EXPECT_EQ(store.GetVeranstaltung(), goodHeader.GetVeranstaltung());
                    EXPECT_EQ(store.GetHinweisText(), goodHeader.GetHinweisText());
                }
            }
            const auto asked = dialogs.messages();
            ASSERT_FALSE(asked.empty());
            // After each failure the user is asked the reset question, and its text names the
            // file's version.
            EXPECT_EQ(asked.back().textId, 784);
            EXPECT_TRUE(asked.back().text.contains(QStringLiteral("version %1").arg(version)))
                << asked.back().text.toStdString();
            // Neither a failed load nor the Cancel answer may write to the damaged file.
            EXPECT_EQ(ReadAll(Path("damaged.vtm")), c.bytes);
            // Answers scripted for a load that asked nothing are dropped here, so they cannot
            // answer a dialog of the next case.
            DropUnusedAnswers();
        }
    }
}

// A length byte of 255 in a room of 61 bytes is cut to the room, in a header
// and in records at the end of a file; the room's unused bytes are filled, so
// a read beyond the room would show.
TEST_F(OldFileVersionsTest, ALengthByteBeyondItsRoomIsCutToTheRoom) {
    // The lambda fills the room from just past the real text to its end, then sets the length byte
    // to 255. Only a read limited to the room gives text plus fill and nothing more.
    auto fillRoom = [](QByteArray& f, qint64 at, int room, char fill) {
        const int used = 1 + static_cast<unsigned char>(f[at]);
        for (int i = used; i < room; ++i) f[at + i] = fill;
        f[at] = static_cast<char>(255);
    };
    QByteArray v9 = OldFile(9);
    // Trace: the expected place has 4 characters, so 1 + 4 = 5 bytes are used, and bytes 5 to 60
    // of the 61-byte room become 56 x's.
    fillRoom(v9, LayoutOf(9).ort, 61, 'x');
    // The last message record is 112 bytes long: an 8-byte time followed by a 104-byte room.
    fillRoom(v9, v9.size() - 112 + 8, 104, 'y');  // the last message
    TDaten store;
    ASSERT_EQ(ReadDirect(store, v9, kLoadEverything, 9), 0);
    EXPECT_EQ(store.GetORT(), ExpectedOrt() + QString(56, QLatin1Char('x')));
    // The postcode after the room reads unchanged, so the reader went on at the room's end and not
    // after 255 characters.
    EXPECT_EQ(store.GetPLZ(), QStringLiteral("50667"));
    // 103 characters fit the room; 23 are the message and 80 are fill.
    EXPECT_EQ(store.GetSms(1).meldung, ExpectedMessage(1) + QString(103 - 23, QLatin1Char('y')));

    QByteArray v13 = OldFile(13);
    // Back from the end: two messages of 8 + 4 bytes plus 5 and 23 characters at two bytes each,
    // three values and one block. The remark's length byte then sits 88 bytes into that block.
    const qint64 lastBlockRemark = v13.size() - 2 * (8 + 4) - 2 * (5 + 23) - 3 * 44 - 192 + 88;
    // The length byte must equal the remark's size, which proves the offset before the byte is
    // changed.
    ASSERT_EQ(v13[lastBlockRemark], static_cast<char>(ExpectedRemark().size()));
    fillRoom(v13, lastBlockRemark, 104, 'z');
    TDaten store13;
    ASSERT_EQ(ReadDirect(store13, v13, kLoadEverything, 13), 0);
    TBlockDaten8 block;
    store13.GetBlock(1, block);
    EXPECT_EQ(block.remarkStr, ExpectedRemark() + QString(103 - 16, QLatin1Char('z')));
}

// Seeded random byte changes: whatever the change, a result of 0 or 1, no
// read beyond the file (the sanitizer stages watch), and the store unchanged
// when the load fails.
TEST_F(OldFileVersionsTest, RandomByteChangesGiveAResultAndChangeNothingOnFailure) {
    // The fixed seed makes every round the same on each run, so a failing round number can be
    // repeated.
    std::mt19937 random(25);
    for (int version : kOldVersions) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        const QByteArray good = OldFile(version);
        std::uniform_int_distribution<int> position(0, static_cast<int>(good.size()) - 1);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> changes(1, 8);
        for (int round = 0; round < 300; ++round) {
            QByteArray damaged = good;
            for (int n = changes(random); n > 0; --n) {
                damaged[position(random)] = static_cast<char>(byte(random));
            }
            // Only the first byte is restored. The direct reader is given the version explicitly,
            // and the first byte keeps the loader on the same version.
            damaged[0] = good[0];  // keep the version, so the reader under test runs
            QBuffer stream(&damaged);
            stream.open(QIODevice::ReadOnly);
            TDaten scratch;
            // Even rounds read the whole file and odd rounds only the header, so both readers see
            // damaged input.
            const int32_t direct = scratch.ReadOldFormat(stream, round % 2 == 0 ? kLoadEverything : kLoadHeaderOnly,
                                                         version);
            ASSERT_TRUE(direct == 0 || direct == 1) << round;
            // Every 30th round, 10 of the 300 per version, also goes through the loader, which
            // must leave FillOther's store untouched on failure.
            if (round % 30 == 0) {
                WriteAll(Path("random.vtm"), damaged);
                TDaten store;
                FillOther(store);
                const QByteArray before = Snapshot(store);
                const int32_t loaded = store.LoadFromFile(Path("random.vtm"), kLoadHeaderOnly);
                ASSERT_TRUE(loaded == kLoadDone || loaded == kLoadFailed);
                if (loaded == kLoadFailed) {
                    EXPECT_EQ(Snapshot(store), before) << round;
                }
            }
        }
    }
}

}  // namespace

namespace {

// Short strings may carry blanks at their ends: the converted store holds
// what its saved file loads back as.
TEST_F(OldFileVersionsTest, ConvertedTextsAreWhatTheSavedFileLoadsBack) {
    Writer w;
    w.data = OldFile(9);
    // The place is written padded with blanks and a tab at both ends. The loaded store must hold
    // it without them, which is also what the saved file gives back.
    w.ShortAt(LayoutOf(9).ort, Cp("  K\xF6ln \t"));
    WriteAll(Path("blanks.vtm"), w.data);
    dialogs.ScriptMessage(platform::kMessageLeft);  // "Save"
    TDaten store;
    ASSERT_EQ(store.LoadFromFile(Path("blanks.vtm"), kLoadEverything), kLoadDone);
    EXPECT_EQ(store.GetORT(), ExpectedOrt());

    // The file was converted by the "Save" answer, so this load reads the version-14 file just
    // written.
    TDaten back;
    ASSERT_EQ(back.LoadFromFile(Path("blanks.vtm"), kLoadEverything), kLoadDone);
    EXPECT_TRUE(back.IsCurrentVersion());
    EXPECT_EQ(back.GetORT(), ExpectedOrt());
    EXPECT_EQ(Snapshot(back), Snapshot(store));
}

// 25 full lines of hints are longer than a text of a version-14 file: the
// measurement opens with all of them, and instead of the conversion the
// user learns which text it would shorten; the file stays as it was.
TEST_F(OldFileVersionsTest, HintsOfTwentyFiveFullLinesOpenWholeAndTheFileStaysUnconverted) {
    for (int version : {3, 4, 5, 7, 8, 9}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        // WithFullHints swaps the fixture's hints for 25 full lines. Only hints change, so the
        // rest of the standard fixture must load the same.
        const QByteArray file = WithFullHints(OldFile(version), version);
        WriteAll(Path("hints.vtm"), file);
        dialogs.ScriptMessage(platform::kMessageRight);  // "OK"
        TDaten store;
        QString why;
        ASSERT_EQ(store.LoadFromFile(Path("hints.vtm"), kLoadEverything, &why), kLoadDone) << why.toStdString();
        EXPECT_EQ(store.GetHinweisText(), FullHints());
        // 2548 characters is the size the messages report for the hint text.
        EXPECT_EQ(store.GetHinweisText().size(), 2548);
        ExpectStandardFixture(store, version, FullHints());

        const auto asked = dialogs.messages();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().textId, 919);  // not 783: no question to save the converted file
        EXPECT_TRUE(asked.back().text.contains(QStringLiteral("\"Information\" (2548 characters)")))
            << asked.back().text.toStdString();
        EXPECT_TRUE(why.contains(QStringLiteral("Information"))) << why.toStdString();
        // No conversion is offered, so the old file stays on disk byte for byte.
        EXPECT_EQ(ReadAll(Path("hints.vtm")), file);
        DropUnusedAnswers();
    }
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// The writers of versions 10 to 13 stored texts of any length. A header text
// or a message longer than a current file holds opens whole, in every load
// mode, and the user learns which text keeps the file unconverted; saved
// elsewhere, the measurement loads back as the store then holds it.
TEST_F(OldFileVersionsTest, LongTextsOfVersions10To13OpenWholeAndTheFileStaysUnconverted) {
    struct Case {
        int version;
        bool longMessage;
        const char* named;
    };
    const Case cases[] = {
        {10, false, "\"Information\" (2548 characters)"},
        {11, false, "\"Information\" (2548 characters)"},
        {12, false, "\"Information\" (2548 characters)"},
        {13, false, "\"Information\" (2548 characters)"},
        {12, true, "\"Special Events, entry 2\" (1439 characters)"},
        {13, true, "\"Special Events, entry 2\" (1439 characters)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.longMessage ? " message" : " hints"));
        Content content;
        (c.longMessage ? content.lastMessage : content.hints) = c.longMessage ? LongMessage() : FullHints();
        const QString fn = FileOf(c.version, content);
        const QByteArray file = ReadAll(fn);

        TDaten header;
        // A header-only read also accepts the long texts instead of treating them as damage.
        ASSERT_EQ(header.LoadFromFile(fn, kLoadHeaderOnly), kLoadDone);
        EXPECT_EQ(header.GetHinweisText(), content.hints.isEmpty() ? ExpectedHinweis() : FullHints());

        dialogs.ScriptMessage(platform::kMessageRight);  // "OK"
        TDaten store;
        QString why;
        ASSERT_EQ(store.LoadFromFile(fn, kLoadEverything, &why), kLoadDone) << why.toStdString();
        if (c.longMessage) {
            EXPECT_EQ(store.GetSms(0).meldung, ExpectedMessage(0));
            EXPECT_EQ(store.GetSms(1).meldung, LongMessage());
        } else {
            ExpectStandardFixture(store, c.version, FullHints());
        }
        const auto asked = dialogs.messages();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().textId, 919);  // not 783: no question to save the converted file
        EXPECT_TRUE(asked.back().text.contains(QLatin1String(c.named))) << asked.back().text.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.named))) << why.toStdString();
        EXPECT_EQ(ReadAll(fn), file);

        const QString saved = Path(QStringLiteral("saved.vtm"));
        // Saving under another name with an empty password must succeed despite the long texts.
        // Reloading gives exactly what the store held.
        ASSERT_TRUE(store.SaveToFile(saved, QString()));
        TDaten back;
        ASSERT_EQ(back.LoadFromFile(saved, kLoadEverything), kLoadDone);
        EXPECT_EQ(store.GetHinweisText(), back.GetHinweisText());
        EXPECT_EQ(store.GetSms(1).meldung, back.GetSms(1).meldung);
        EXPECT_EQ(Snapshot(back), Snapshot(store));
        DropUnusedAnswers();
    }
    EXPECT_EQ(dialogs.unscriptedCount(), 0);

    // The German message must name the message entry in German too. It runs after the English
    // cases, so their texts are already checked.
    language = kLangGerman;
    Content content;
    content.lastMessage = LongMessage();
    dialogs.ScriptMessage(platform::kMessageRight);  // "OK"
    TDaten store;
    ASSERT_EQ(store.LoadFromFile(FileOf(13, content), kLoadEverything), kLoadDone);
    ASSERT_FALSE(dialogs.messages().empty());
    const QString text = dialogs.messages().back().text;
    EXPECT_TRUE(text.contains(QStringLiteral("\"Besondere Ereignisse, Eintrag 2\" (1439 Zeichen)")))
        << text.toStdString();
}

// Earlier writers of version 14 stored texts of any length too. Such a file
// is no damaged one: it opens whole in every load mode, stays as it was, and
// the user learns which texts a current writer would shorten.
TEST_F(OldFileVersionsTest, LongTextsOfEarlierVersion14WritersOpenWholeAndTheFileStaysAsItWas) {
    struct Case {
        bool longMessage;
        const char* named;
    };
    const Case cases[] = {
        {false, "\"Information\" (2548 characters)"},
        {true, "\"Special Events, entry 2\" (1439 characters)"},
    };
    // A current store's Snapshot gives a version-14 file. WithStreamTextReplaced then swaps one
    // short text for a long one, as an earlier writer would have stored it.
    const QString shortHints = QStringLiteral("Hinweis zum Ersetzen");
    const QString shortMessage = QStringLiteral("Meldung zum Ersetzen");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const QString hints = c.longMessage ? shortHints : FullHints();
        const QString message = c.longMessage ? LongMessage() : shortMessage;
        TDaten written;
        written.SetHinweisText(shortHints);
        written.AddSms(QStringLiteral("Start"));
        written.AddSms(shortMessage);
        const QByteArray current = Snapshot(written);
        const QByteArray file = c.longMessage ? WithStreamTextReplaced(current, shortMessage, message)
                                              : WithStreamTextReplaced(current, shortHints, hints);
        // The replacement must change the bytes, otherwise the test would only load an ordinary
        // current file.
        ASSERT_NE(file, current);
        const QString fn = Path(QStringLiteral("earlier-writer.vtm"));
        WriteAll(fn, file);

        TDaten header;
        ASSERT_EQ(header.LoadFromFile(fn, kLoadHeaderOnly), kLoadDone);
        EXPECT_EQ(header.GetHinweisText(), hints);

        dialogs.ScriptMessage(platform::kMessageRight);  // "OK"
        TDaten store;
        QString why;
        ASSERT_EQ(store.LoadFromFile(fn, kLoadEverything, &why), kLoadDone) << why.toStdString();
        EXPECT_EQ(store.GetHinweisText(), hints);
        EXPECT_EQ(store.GetSms(0).meldung, QStringLiteral("Start"));
        EXPECT_EQ(store.GetSms(1).meldung, message);
        const auto asked = dialogs.messages();
        ASSERT_FALSE(asked.empty());
        // These files already carry version 14, so they get a different message than the
        // conversion notice of the old versions.
        EXPECT_EQ(asked.back().textId, 1648);
        EXPECT_TRUE(asked.back().text.contains(QLatin1String(c.named))) << asked.back().text.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.named))) << why.toStdString();
        EXPECT_EQ(ReadAll(fn), file);
        DropUnusedAnswers();
    }
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// The reason the conversion is left out is part of the message, so it speaks
// the user's language like the rest of it.
TEST_F(OldFileVersionsTest, TheUnconvertedFileIsExplainedInGerman) {
    language = kLangGerman;
    WriteAll(Path("hints.vtm"), WithFullHints(OldFile(7), 7));
    dialogs.ScriptMessage(platform::kMessageRight);  // "OK"
    TDaten store;
    ASSERT_EQ(store.LoadFromFile(Path("hints.vtm"), kLoadEverything), kLoadDone);
    const auto asked = dialogs.messages();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().textId, 919);
    const QString text = asked.back().text;
    EXPECT_TRUE(text.contains(QStringLiteral("\"Weitere Informationen\" (2548 Zeichen)"))) << text.toStdString();
    // The German text must also state the limit of a current file's text, and nothing of it may
    // stay English.
    EXPECT_TRUE(text.contains(QStringLiteral("bis zu 1250 Zeichen"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("characters"))) << text.toStdString();
}

// The lists of versions 10 to 13 (and the messages of 8 and 9) are read only
// when their count is above 0: a negative count is an empty list, not a
// damage, in every load mode. After a full read the header counts the lists.
TEST_F(OldFileVersionsTest, NegativeCountsReadAsEmptyLists) {
    struct Case {
        int version;
        int32_t mode;
        Content content;
        ListSizes lists;
    };
    // The helper builds a default Content and changes only the count that a case is about.
    auto with = [](auto change) {
        Content c;
        change(c);
        return c;
    };
    // Each lambda sets a negative count with no records written, using the comma operator to do
    // both in one statement.
    const auto noBlocks = with([](Content& c) { c.numBlock = -1, c.writtenBlocks = 0; });
    const auto noValues = with([](Content& c) { c.numWerte = -3, c.writtenWerte = 0; });
    const auto noMessages = with([](Content& c) { c.numSms = -1, c.writtenSms = 0; });
    // For example, version 11 with no values gives {0, 2, 0}: no values, two blocks, and no
    // messages, because version 11 has none.
    const Case cases[] = {
        {10, kLoadEverything, noBlocks, {3, 0, 0}},  {10, kLoadHeaderOnly, noBlocks, {}},
        {11, kLoadEverything, noValues, {0, 2, 0}},  {12, kLoadEverything, noMessages, {3, 2, 0}},
        {12, kLoadEverything, noBlocks, {3, 0, 2}},  {12, kLoadHeaderOnly, noMessages, {}},
        {13, kLoadHeaderOnly, noBlocks, {}},         {13, kLoadEverything, noBlocks, {3, 0, 2}},
        {13, kLoadEverything, noValues, {0, 2, 2}},  {13, kLoadEverything, noMessages, {3, 2, 0}},
        {8, kLoadEverything, noMessages, {3, 2, 0}}, {9, kLoadHeaderOnly, noMessages, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " mode " << c.mode << " counts "
                                        << c.content.numBlock << "/" << c.content.numWerte << "/"
                                        << c.content.numSms);
        dialogs.ScriptMessage(platform::kMessageRight);  // "Cancel" at the conversion question
        TDaten store;
        QString why;
        ASSERT_EQ(store.LoadFromFile(FileOf(c.version, c.content), c.mode, &why), kLoadDone) << why.toStdString();
        EXPECT_EQ(store.GetVeranstaltung(), ExpectedVeranstaltung());
        EXPECT_EQ(store.GetORT(), ExpectedOrt());
        EXPECT_EQ(ListsOf(store), c.lists);
        // After a full read the header counts must equal the lists found, so a negative count ends
        // as 0.
        if (c.mode == kLoadEverything) {
            EXPECT_EQ(store.GetNumBlocks(), c.lists.blocks);
            EXPECT_EQ(store.GetWerteAnzahl(), c.lists.values);
            EXPECT_EQ(store.GetSmsCount(), c.lists.messages);
        } else if (c.version == 13) {
            // Trace: version 13 with a block count of -1 read header-only keeps -1 in the header,
            // while the list stays empty.
            EXPECT_EQ(store.GetNumBlocks(), -1);  // a header-only read keeps the file's counts
        }
        DropUnusedAnswers();
    }
}

}  // namespace

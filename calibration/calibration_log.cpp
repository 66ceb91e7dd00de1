/*
 * Keeps the calibration log: a list of entries, each a fixed part (time, reference value, mode,
 * reference volume) plus calibrator, remark and device texts. LoadData reads the file with a size
 * bound and parses either the current format (marker, count, entries with stream strings) or the
 * older headerless run of records with raw UTF-16 texts; damage moves the file aside and leaves
 * the log empty. SaveData writes the current format only when the image differs from what was last
 * read or written. Public members take csDam, and several call others that take it again, so the
 * lock must allow re-entry.
 */
#include "calibration/calibration_log.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calibration/damaged_file.h"
#include "platform/files.h"
#include "ui_kit/file_failure_text.h"
#include "ui_kit/stream_strings.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// A log holds one entry per calibrator run; a file far beyond what years of
// runs could write is not a log, and is not read into memory.
constexpr qint64 kMaxLogFileBytes = 32 * 1024 * 1024;
// First int32 of a current-format file; any other value there means the whole file is read as old
// records.
constexpr int32_t kCurrentFormat = 1;
// The fixed part and three empty texts: the least one entry takes in the file.
constexpr qint64 kMinEntryBytes = sizeof(TCalInfo) + 3 * 4;
// Language text GetEntryStr answers when there is no entry to describe.
constexpr int32_t kNoTextId = 816;


// True only when all size bytes came; a short read at the end of the data fails.
bool ReadRaw(QBuffer& in, void* data, qint64 size) { return in.read(static_cast<char*>(data), size) == size; }

bool ReadInt32(QBuffer& in, int32_t& value) {
    char raw[4];
    if (!ReadRaw(in, raw, 4)) return false;
    value = qFromLittleEndian<int32_t>(raw);
    return true;
}

// Fields are decoded little-endian at fixed offsets 0, 8, 16 and 20 of a sizeof(TCalInfo) block,
// so the file layout does not depend on the host's byte order.
bool ReadInfo(QBuffer& in, TCalInfo& info) {
    char raw[sizeof(TCalInfo)];
    if (!ReadRaw(in, raw, sizeof raw)) return false;
    info.Zeit = qFromLittleEndian<double>(raw);
    info.RefVal = qFromLittleEndian<double>(raw + 8);
    info.cMode = qFromLittleEndian<int32_t>(raw + 16);
    info.RefVol = qFromLittleEndian<double>(raw + 20);
    return true;
}

// An old record's head: time, reference value, mode, then the byte lengths of its calibrator and
// remark texts.
bool ReadInfoOld(QBuffer& in, TCalInfoOld& info) {
    char raw[sizeof(TCalInfoOld)];
    if (!ReadRaw(in, raw, sizeof raw)) return false;
    info.Zeit = qFromLittleEndian<double>(raw);
    info.RefVal = qFromLittleEndian<double>(raw + 8);
    info.cMode = qFromLittleEndian<int32_t>(raw + 16);
    info.cSize = qFromLittleEndian<int32_t>(raw + 20);
    info.rSize = qFromLittleEndian<int32_t>(raw + 24);
    return true;
}

// Mirror of ReadInfo, so an image written here parses back with the same offsets.
void AppendInfo(QByteArray& image, const TCalInfo& info) {
    char raw[sizeof(TCalInfo)];
    qToLittleEndian(info.Zeit, raw);
    qToLittleEndian(info.RefVal, raw + 8);
    qToLittleEndian(info.cMode, raw + 16);
    qToLittleEndian(info.RefVol, raw + 20);
    image.append(raw, sizeof raw);
}

// One text of a current-format entry. A count outside 2 .. 2500 gives the
// empty text, as the stream-string rule says; a text cut off by the end of
// the file makes the file damaged.
bool ReadEntryText(QBuffer& in, QString& text) {
    text.clear();
    // Fewer than 4 bytes means the count itself is cut off. The count is only peeked so that
    // ReadStreamString still reads it; the check fails only when an in-range count promises more
    // bytes than remain, e.g. a count of 100 with 60 bytes after it.
    if (in.bytesAvailable() < 4) return false;
    char raw[4];
    in.peek(raw, 4);
    const int32_t count = qFromLittleEndian<int32_t>(raw);
    if (count >= 2 && count <= kStreamStringMaxBytes && in.bytesAvailable() - 4 < count) return false;
    ReadStreamString(in, text);
    return true;
}

// The raw UTF-16LE text of an old-format record.
bool ReadOldText(QBuffer& in, int32_t bytes, QString& text) {
    text.clear();
    // A negative length or one past the end is damage. The length is in bytes, so it is halved
    // into UTF-16 units; an odd last byte is dropped.
    if (bytes < 0 || bytes > in.bytesAvailable()) return false;
    const QByteArray raw = in.read(bytes);
    text = CapCalLogText(QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2));
    return true;
}

bool ParseCurrent(QBuffer& in, std::vector<TCalLogData>& out, QString& why) {
    int32_t count = 0;
    if (!ReadInt32(in, count)) {
        why = GetLangText(1544);
        return false;
    }
    // Checked against the bytes present before anything is reserved, so a
    // count of a damaged file never decides how much memory is taken.
    if (count < 0 || count > in.bytesAvailable() / kMinEntryBytes) {
        why = FillTextArguments(GetLangText(1545), {QString::number(count)});
        return false;
    }
    out.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        TCalLogData entry;
        if (!ReadInfo(in, entry.TheInfo) || !ReadEntryText(in, entry.calibrator) || !ReadEntryText(in, entry.Remark) ||
            !ReadEntryText(in, entry.Device)) {
            // Entry numbers in the message are one-based, so a failure on the first entry reads as
            // 1 of count.
            why = FillTextArguments(GetLangText(1546), {QString::number(i + 1), QString::number(count)});
            return false;
        }
        // An entry whose time is not a valid date is rejected, as in ParseOld.
        if (!platform::IsValidDateTime(entry.TheInfo.Zeit)) {
            why = FillTextArguments(GetLangText(1547), {QString::number(i + 1), QString::number(count)});
            return false;
        }
        out.push_back(std::move(entry));
    }
    return true;
}

bool ParseOld(QBuffer& in, std::vector<TCalLogData>& out, QString& why) {
    // Records follow one another to the end of the data; an empty file gives no entries and
    // succeeds. Each record holds its remark before its calibrator.
    while (!in.atEnd()) {
        TCalInfoOld old{};
        TCalLogData entry;
        if (!ReadInfoOld(in, old) || !ReadOldText(in, old.rSize, entry.Remark) ||
            !ReadOldText(in, old.cSize, entry.calibrator)) {
            why = FillTextArguments(GetLangText(1548), {QString::number(out.size() + 1)});
            return false;
        }
        // Every entry is shown with its date: one that has none is damage.
        if (!platform::IsValidDateTime(old.Zeit)) {
            why = FillTextArguments(GetLangText(1549), {QString::number(out.size() + 1)});
            return false;
        }
        // Old records carry no reference volume or device, so they get -1.0 and kNoValue.
        entry.TheInfo = TCalInfo{old.Zeit, old.RefVal, old.cMode, -1.0};
        entry.Device = kNoValue;
        out.push_back(std::move(entry));
    }
    return true;
}

bool Parse(const QByteArray& content, std::vector<TCalLogData>& out, QString& why) {
    // QBuffer needs a non-const array, hence the copy.
    QByteArray copy = content;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    int32_t marker = 0;
    // Old files have no header, so when the first int32 is not the marker, the buffer rewinds and
    // the whole content is read as old records.
    if (content.size() >= 4 && ReadInt32(in, marker) && marker == kCurrentFormat) return ParseCurrent(in, out, why);
    in.seek(0);
    return ParseOld(in, out, why);
}

}  // namespace

QString CapCalLogText(const QString& text) {
    // Cuts at kCalLogTextMax UTF-16 units but steps back one when the cut would split a surrogate
    // pair. Example: with a maximum of 10 and a pair at units 9 and 10 (one-based), 9 units are
    // kept and the character is dropped whole.
    if (text.size() <= kCalLogTextMax) return text;
    qsizetype units = kCalLogTextMax;
    if (text.at(units - 1).isHighSurrogate() && text.at(units).isLowSurrogate()) --units;
    return text.left(units);
}

bool TCalLog::LoadData(const QString& fn) {
    // Returns false only when there is no file; damage still returns true, and callers learn of it
    // from DamageReport.
    Lock lock(csDam);
    damageReport_.clear();
    if (!QFileInfo::exists(fn)) return false;
    // Once set, SaveData writes even an empty log over this name.
    hadFile_ = true;
    // Held state is cleared before reading, so a failed read cannot leave an old image that lets
    // SaveData skip its write.
    protectedFile_.clear();
    heldFile_.clear();
    heldImage_.clear();
    QString why;
    const std::optional<QByteArray> content = platform::ReadFileBounded(fn, kMaxLogFileBytes, &why);
    std::vector<TCalLogData> entries;
    if (!content) {
        TakeDamaged(fn, nullptr, why);
        return true;
    }
    if (!Parse(*content, entries, why)) {
        TakeDamaged(fn, &*content, why);
        return true;
    }
    // The parsed entries replace the list only after taking the serials of matching ones; Append
    // gives a fresh serial to any entry whose serial is still 0.
    KeepSerials(entries);
    aCalLogs.clear();
    for (TCalLogData& entry : entries) Append(std::move(entry));
    heldFile_ = fn;
    heldImage_ = *content;
    return true;
}

// Every apply and start saves the log and reads it back: an entry read again
// is the one in memory, and an editor open on it must still find it. Entries
// are matched in order by their fixed part, which holds the time of the run.
void TCalLog::KeepSerials(std::vector<TCalLogData>& entries) const {
    // Each search starts after the last match, so matches keep order and each known entry is used
    // at most once; two entries with identical fixed parts pair with their counterparts in turn.
    auto from = aCalLogs.begin();
    for (TCalLogData& entry : entries) {
        const auto same = std::find_if(from, aCalLogs.end(), [&entry](const TCalLogData& known) {
            return std::memcmp(&known.TheInfo, &entry.TheInfo, sizeof(TCalInfo)) == 0;
        });
        if (same == aCalLogs.end()) continue;
        entry.serial = same->serial;
        from = same + 1;
    }
}

// The log starts empty; the damaged file is moved aside whole, so the next
// save cannot overwrite what someone may still want to recover.
void TCalLog::TakeDamaged(const QString& fn, const QByteArray* content, const QString& why) {
    aCalLogs.clear();
    const QString bad = FreeBadName(fn);
    // Rename comes first; a copy is written only when the content was read (content is null when
    // the read failed). When neither works, the name is protected so SaveData refuses to write
    // over it.
    const bool kept = QFile::rename(fn, bad) || (content && platform::WriteFileAtomically(bad, *content));
    if (!kept) protectedFile_ = fn;
    damageReport_ = FillTextArguments(GetLangText(kept ? 1542 : 1543),
                                      {QDir::toNativeSeparators(fn), why, QDir::toNativeSeparators(bad)});
}

QString TCalLog::DamageReport() const {
    Lock lock(csDam);
    return damageReport_;
}

// Layout: marker, count, then for each entry its fixed part and the calibrator, remark and device
// texts, the order ParseCurrent reads them in.
QByteArray TCalLog::Image(const std::vector<TCalLogData>& entries) {
    QByteArray image;
    QBuffer out(&image);
    out.open(QIODevice::WriteOnly);
    char head[8];
    qToLittleEndian<int32_t>(kCurrentFormat, head);
    qToLittleEndian<int32_t>(static_cast<int32_t>(entries.size()), head + 4);
    out.write(head, sizeof head);
    for (const TCalLogData& entry : entries) {
        QByteArray info;
        AppendInfo(info, entry.TheInfo);
        out.write(info);
        WriteStreamString(out, entry.calibrator);
        WriteStreamString(out, entry.Remark);
        WriteStreamString(out, entry.Device);
    }
    return image;
}

bool TCalLog::SaveData(const QString& fn, QString* error) {
    Lock lock(csDam);
    // The damaged file that could not be moved aside is never overwritten; the caller gets a
    // message instead.
    if (!protectedFile_.isEmpty() && QFileInfo(fn) == QFileInfo(protectedFile_)) {
        if (error) *error = FillTextArguments(GetLangText(1550), {QDir::toNativeSeparators(fn)});
        return false;
    }
    const QFileInfo target(fn);
    // A log that never came from a file and holds nothing has nothing to
    // keep: a first start does not sync an empty file to the disk. One that
    // replaced a damaged file is written: an older log found in its place
    // would bring back entries that were not the current ones.
    if (aCalLogs.empty() && heldFile_.isEmpty() && !hadFile_ && !target.exists()) return true;
    const QByteArray image = Image(aCalLogs);
    // Nothing is written when the target is the file last read or written, its image is unchanged
    // and the file is still there.
    if (!heldFile_.isEmpty() && target == QFileInfo(heldFile_) && image == heldImage_ && target.exists()) return true;
    if (!WriteFileTellingWhy(fn, image, error)) return false;
    // Recorded after a successful write, so the next unchanged save is skipped.
    heldFile_ = fn;
    heldImage_ = image;
    return true;
}

void TCalLog::Append(TCalLogData entry) {
    entry.calibrator = CapCalLogText(entry.calibrator);
    entry.Remark = CapCalLogText(entry.Remark);
    entry.Device = CapCalLogText(entry.Device);
    // A serial is given once and never reused within this object; entries that already carry one
    // keep it.
    if (entry.serial == 0) entry.serial = nextSerial_++;
    aCalLogs.push_back(std::move(entry));
}

double TCalLog::AddKal(double rw, const QString& cName, const QString& rString, const QString& device, int32_t cModeL,
                       double refVolume, platform::TDateTime daLa) {
    Lock lock(csDam);
    // Modes 1 and 2 count as family 3, so the difference is taken against the latest
    // calibration-family entry; it is computed before AddOff appends, so the new entry is never
    // compared with itself.
    const int32_t family = (cModeL == 1 || cModeL == 2) ? 3 : cModeL;
    const double difference = GetDifference(family, rw);
    AddOff(rw, cName, rString, device, cModeL, refVolume, daLa);
    return difference;
}

int32_t TCalLog::AddOff(double rw, const QString& cName, const QString& rString, const QString& device, int32_t cModeL,
                        double refVolume, platform::TDateTime daLa) {
    Lock lock(csDam);
    TCalLogData entry;
    // A time of 0 or less takes the current local time. The answer is the new entry's index, the
    // last one.
    entry.TheInfo = TCalInfo{daLa > 0 ? daLa : platform::SystemLocalNow(), rw, cModeL, refVolume};
    entry.calibrator = cName;
    entry.Remark = rString;
    entry.Device = device;
    Append(std::move(entry));
    return static_cast<int32_t>(aCalLogs.size()) - 1;
}

void TCalLog::SetEntryRemark(int32_t eId, const QString& remark) {
    Lock lock(csDam);
    // Invalid ids are ignored; the remark is trimmed before it is capped.
    if (ValidId(eId)) aCalLogs[eId].Remark = CapCalLogText(remark.trimmed());
}

bool TCalLog::RemoveEntry(int32_t eId) {
    Lock lock(csDam);
    if (!ValidId(eId)) return false;
    aCalLogs.erase(aCalLogs.begin() + eId);
    return true;
}

void TCalLog::ClearAll() {
    Lock lock(csDam);
    aCalLogs.clear();
}

int32_t TCalLog::NumEntries() const {
    Lock lock(csDam);
    return static_cast<int32_t>(aCalLogs.size());
}

int32_t TCalLog::NumEntriesF(int32_t theFilter) const {
    Lock lock(csDam);
    int32_t n = 0;
    for (const TCalLogData& entry : aCalLogs)
        if ((entry.TheInfo.cMode & theFilter) != 0) ++n;
    return n;
}

bool TCalLog::IsIdValid(int32_t eId) const {
    Lock lock(csDam);
    return ValidId(eId);
}

// Takes no lock: its callers hold csDam. It searches from the newest entry and answers -1 when
// none matches.
int32_t TCalLog::LastIdMatching(int32_t mask, bool exact, int32_t mode) const {
    for (int32_t id = static_cast<int32_t>(aCalLogs.size()) - 1; id >= 0; --id) {
        const int32_t kind = aCalLogs[id].TheInfo.cMode;
        if (exact ? kind == mode : (kind & mask) != 0) return id;
    }
    return -1;
}

int32_t TCalLog::GetLastCalId(int32_t cModeL) const {
    Lock lock(csDam);
    // Mode 3 accepts any entry of the calibration family; other modes must match exactly.
    return cModeL == 3 ? LastIdMatching(kCalFamilyCalibration, false, 0) : LastIdMatching(0, true, cModeL);
}

int32_t TCalLog::GetLastOffId() const {
    Lock lock(csDam);
    return LastIdMatching(kCalFamilyVerification, false, 0);
}

platform::TDateTime TCalLog::GetLastCalDate(int32_t modL) const {
    Lock lock(csDam);
    const int32_t id = GetLastCalId(modL);
    return id < 0 ? 0.0 : aCalLogs[id].TheInfo.Zeit;
}

double TCalLog::GetDifference(int32_t modL, double vWert) const {
    Lock lock(csDam);
    const int32_t id = GetLastCalId(modL);
    // Example: a reading of 94.2 against a last calibration at 94.0 gives 0.2; with no such entry
    // the answer is 0.
    return id < 0 ? 0.0 : vWert - aCalLogs[id].TheInfo.RefVal;
}

platform::TDateTime TCalLog::GetEntryDateTime(int32_t eId) const {
    Lock lock(csDam);
    return ValidId(eId) ? aCalLogs[eId].TheInfo.Zeit : 0.0;
}

double TCalLog::GetEntryVal(int32_t eId) const {
    Lock lock(csDam);
    return ValidId(eId) ? aCalLogs[eId].TheInfo.RefVal : 0.0;
}

int32_t TCalLog::GetEntryMode(int32_t eId) const {
    Lock lock(csDam);
    return ValidId(eId) ? aCalLogs[eId].TheInfo.cMode : 0;
}

double TCalLog::GetEntryVolume(int32_t eId) const {
    Lock lock(csDam);
    return ValidId(eId) ? aCalLogs[eId].TheInfo.RefVol : 0.0;
}

bool TCalLog::GetEntryIsPre(int32_t eId) const {
    // An invalid id reads as mode 0, which is neither of these.
    const int32_t kind = GetEntryMode(eId);
    return kind == kCalModeCalibration || kind == kCalModeVerifyBefore;
}

bool TCalLog::GetEntryIsOff(int32_t eId) const { return (GetEntryMode(eId) & kCalFamilyVerification) != 0; }

QString TCalLog::GetEntryCalStr(int32_t eId) const {
    Lock lock(csDam);
    return ValidId(eId) ? aCalLogs[eId].calibrator : kNoValue;
}

QString TCalLog::GetEntryRemark(int32_t eId) const {
    Lock lock(csDam);
    return ValidId(eId) ? aCalLogs[eId].Remark : kNoValue;
}

QString TCalLog::GetEntryDevice(int32_t eId) const {
    Lock lock(csDam);
    return ValidId(eId) ? aCalLogs[eId].Device : kNoValue;
}

QStringList TCalLog::GetDevicesList() const {
    Lock lock(csDam);
    QStringList devices;
    for (const TCalLogData& entry : aCalLogs)
        if (!devices.contains(entry.Device, Qt::CaseInsensitive)) devices << entry.Device;
    return devices;
}

double TCalLog::GetDelta(int32_t id) const {
    Lock lock(csDam);
    if (!ValidId(id)) return kCalNoDelta;
    // Compares with the nearest earlier entry of the same family. Example: 94.1 after an earlier
    // 93.8 gives 0.3; with no earlier one, kCalNoDelta.
    const int32_t mask = GetEntryIsOff(id) ? kCalFamilyVerification : kCalFamilyCalibration;
    for (int32_t earlier = id - 1; earlier >= 0; --earlier) {
        if ((aCalLogs[earlier].TheInfo.cMode & mask) != 0)
            return aCalLogs[id].TheInfo.RefVal - aCalLogs[earlier].TheInfo.RefVal;
    }
    return kCalNoDelta;
}

double TCalLog::GetAverage() const {
    Lock lock(csDam);
    if (aCalLogs.empty()) return 0.0;
    double sum = 0.0;
    for (const TCalLogData& entry : aCalLogs) sum += entry.TheInfo.RefVal;
    return sum / static_cast<double>(aCalLogs.size());
}

double TCalLog::GetSD() const {
    Lock lock(csDam);
    // Sample standard deviation over n - 1; fewer than two entries give 0.
    if (aCalLogs.size() < 2) return 0.0;
    const double mean = GetAverage();
    double squares = 0.0;
    for (const TCalLogData& entry : aCalLogs) squares += (entry.TheInfo.RefVal - mean) * (entry.TheInfo.RefVal - mean);
    return std::sqrt(squares / static_cast<double>(aCalLogs.size() - 1));
}

QString TCalLog::GetEntryStr(int32_t eId) const {
    Lock lock(csDam);
    // A negative id stands for the newest entry.
    const int32_t id = eId < 0 ? static_cast<int32_t>(aCalLogs.size()) - 1 : eId;
    if (!ValidId(id)) return GetLangText(kNoTextId);
    const TCalInfo& info = aCalLogs[id].TheInfo;
    return DateText(info.Zeit) + QLatin1Char(' ') + TimeText(info.Zeit) + QStringLiteral(" • ") +
           FixedText(info.RefVal, 2) + QStringLiteral(" dB");
}

QString TCalLog::GetStrings(int32_t eId) const {
    Lock lock(csDam);
    if (!ValidId(eId)) return kNoValue;
    const TCalLogData& entry = aCalLogs[eId];
    return JoinWithBullet(JoinWithBullet(entry.calibrator, entry.Remark), entry.Device);
}

uint64_t TCalLog::GetEntrySerial(int32_t eId) const {
    Lock lock(csDam);
    return ValidId(eId) ? aCalLogs[eId].serial : 0;
}

int32_t TCalLog::FindSerial(uint64_t serial) const {
    Lock lock(csDam);
    for (size_t id = 0; id < aCalLogs.size(); ++id)
        if (aCalLogs[id].serial == serial) return static_cast<int32_t>(id);
    // -1 when no entry carries the serial, e.g. after it was removed.
    return -1;
}

bool TCalLog::ShowEdit(double delta, int32_t mode) {
    // Mode 1 always shows, 2 when the delta exceeds 0.5 in size, 3 when it exceeds 1.0, others
    // never. Example: a delta of -0.7 shows under mode 2 but not mode 3.
    switch (mode) {
        case 1:
            return true;
        case 2:
            return std::fabs(delta) > 0.5;
        case 3:
            return std::fabs(delta) > 1.0;
        default:
            return false;
    }
}

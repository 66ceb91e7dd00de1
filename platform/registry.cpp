/*
 * Keeps the program's settings in binary hive files, in the manner of a registry. Each file is
 * loaded once into a RegistryHive shared by the whole process, which maps case-folded key paths to
 * keys, each holding typed named values. Registry objects open one key at a time and read and
 * write values in memory under the hive's mutex; closing a changed key saves the whole hive,
 * directly, at the end of a RegistrySaveScope, or on a background thread. A save is serialised
 * with a checksummed header under the hive mutex, then written under a separate write mutex that
 * is always taken first. Loading checks header, checksum and structure; a damaged file is renamed
 * aside, and an unreadable one is left in place and blocks every save.
 */
#include "platform/registry.h"

#include "platform/files.h"
#include "platform/known_folders.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace platform {

namespace {

// Length bound, in UTF-16 units, for one key-path segment; parseKeyPath accepts segments of 1 to
// 255 units.
constexpr int kMaxKeySegmentLength = 255;
// Deeper than any key the program writes; the bound keeps a hive's load
// linear in its size, as every key holds its whole path.
constexpr int kMaxKeyDepth = 64;
// Longest value name in UTF-16 units, enforced both when a value is written and when a hive file
// is parsed.
constexpr int kMaxValueNameLength = 16383;
// The program's settings take well under a megabyte; a larger hive is
// neither written nor read.
constexpr qint64 kMaxHiveFileSize = 16LL * 1024 * 1024;
// Written into every header; parse refuses a file carrying any other number.
constexpr uint32_t kHiveFormatVersion = 1;
// First eight bytes of every hive file, compared byte for byte by parse.
constexpr char kHiveMagic[8] = {'V', 'L', 'T', 'H', 'I', 'V', 'E', '\x1a'};
// Owner read and write only; handed to AtomicFile for every save.
constexpr mode_t kHiveFileMode = 0600;

#pragma pack(push, 1)
// Packed so the struct is exactly the 48 bytes on disk (8 + 4 + 4 + 32) and can be copied to and
// from the file with memcpy; the static_assert keeps that layout from drifting.
struct HiveFileHeader {
    char magic[8];
    uint32_t version;      // little-endian
    uint32_t payloadSize;  // little-endian, bytes after this header
    uint8_t sha256[32];    // of the payload
};
#pragma pack(pop)
static_assert(sizeof(HiveFileHeader) == 48);

// The one folding of names and of each key-path segment: a path is folded
// segment by segment, wherever it comes from, so that a key never exists
// under two folded spellings. A surrogate without its partner folds
// differently depending on what stands beside it, so no name that holds one
// (invalid UTF-16) is ever created.
QString fold(const QString& text) { return text.toCaseFolded(); }

// ---------------------------------------------------------------------------
// Key paths
// ---------------------------------------------------------------------------

struct KeyPath {
    // Keeps the caller's casing, which becomes the stored spelling when createKey makes the key.
    QStringList segments;  // as spelled by the caller; empty for the root
    QString folded;        // the folded segments joined by '\'
};

// Folds each segment alone and joins with '\', e.g. {"Software", "App"} becomes "software\app";
// this is the key of keys_.
QString foldedPath(const QStringList& segments) {
    QStringList folded;
    folded.reserve(segments.size());
    for (const QString& segment : segments) folded.append(fold(segment));
    return folded.join(QLatin1Char('\\'));
}

// Leading and trailing backslashes are stripped, so "\A\B\" and "A\B" name the same key and an
// all-backslash path names the root. A doubled inner backslash gives an empty segment and fails.
// error is written only on failure, so callers must pass a valid pointer.
std::optional<KeyPath> parseKeyPath(const QString& path, QString* error) {
    QString trimmed = path;
    while (trimmed.startsWith(QLatin1Char('\\'))) trimmed.remove(0, 1);
    while (trimmed.endsWith(QLatin1Char('\\'))) trimmed.chop(1);
    KeyPath result;
    // The root has no segments and an empty folded path, matching the "" entry that resetToEmpty
    // keeps in keys_.
    if (trimmed.isEmpty()) return result;
    result.segments = trimmed.split(QLatin1Char('\\'));
    // Checked before any segment is folded, so an overlong path costs no folding work.
    if (result.segments.size() > kMaxKeyDepth) {
        *error = QStringLiteral("\"%1...\" is deeper than %2 keys.").arg(path.left(40)).arg(kMaxKeyDepth);
        return std::nullopt;
    }
    for (const QString& segment : result.segments) {
        if (segment.isEmpty() || segment.size() > kMaxKeySegmentLength) {
            *error = QStringLiteral("\"%1\" is not a valid key path.").arg(path);
            return std::nullopt;
        }
    }
    result.folded = foldedPath(result.segments);
    return result;
}

// With no backslash, lastIndexOf gives -1 and mid(0) returns the whole path, so a top-level key
// gives its own name.
QString lastSegment(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1); }

// True for strict descendants only. Under the root every non-root key counts. Otherwise the prefix
// must be followed by '\': "a\b" is below "a" (size 3 > 2, prefix matches, character 1 is '\'),
// but "ab" is not.
bool isBelow(const QString& foldedKey, const QString& foldedParent) {
    if (foldedParent.isEmpty()) return !foldedKey.isEmpty();
    return foldedKey.size() > foldedParent.size() + 1 && foldedKey.startsWith(foldedParent) &&
           foldedKey.at(foldedParent.size()) == QLatin1Char('\\');
}

// A descendant is direct when no '\' follows the parent's prefix: for "a\b\c" under "a", the
// search starts at 2 and finds '\' at 3, so only "a\b" is direct.
bool isDirectlyBelow(const QString& foldedKey, const QString& foldedParent) {
    if (!isBelow(foldedKey, foldedParent)) return false;
    const qsizetype from = foldedParent.isEmpty() ? 0 : foldedParent.size() + 1;
    return foldedKey.indexOf(QLatin1Char('\\'), from) < 0;
}

// ---------------------------------------------------------------------------
// Value data
// ---------------------------------------------------------------------------

QByteArray encodeInt32(int32_t value) {
    // Four bytes little-endian whatever the host, so hive files read the same on any machine.
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<int32_t>(value, bytes.data());
    return bytes;
}

// Copies the bit pattern through memcpy and stores it little-endian; decodeDouble reverses both
// steps exactly, NaN payloads included.
QByteArray encodeDouble(double value) {
    QByteArray bytes(8, Qt::Uninitialized);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<uint64_t>(bits, bytes.data());
    return bytes;
}

// Two bytes per UTF-16 unit with no terminator, so the byte length is always twice text.size().
QByteArray encodeUtf16(const QString& text) {
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) qToLittleEndian<uint16_t>(text.at(i).unicode(), bytes.data() + 2 * i);
    return bytes;
}

// The caller guarantees data holds 2 * units bytes; PayloadReader::text and ReadString both check
// or derive that before calling.
QString decodeUtf16(const char* data, qsizetype units) {
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i) text[i] = QChar(qFromLittleEndian<uint16_t>(data + 2 * i));
    return text;
}

// Callers pass data whose length was checked; the guards keep a slip from
// reading past the end.
int32_t decodeInt32(const QByteArray& bytes) {
    if (bytes.size() < 4) return 0;
    return qFromLittleEndian<int32_t>(bytes.constData());
}

double decodeDouble(const QByteArray& bytes) {
    if (bytes.size() < 8) return 0;
    const uint64_t bits = qFromLittleEndian<uint64_t>(bytes.constData());
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Accepts each type byte from Integer through DateTime in the enum's order; parse refuses a value
// whose type byte falls outside that range.
bool isKnownType(uint8_t type) {
    return type >= static_cast<uint8_t>(RegistryValueType::Integer) &&
           type <= static_cast<uint8_t>(RegistryValueType::DateTime);
}

// A read of `wanted` accepts a stored value of the same family: Boolean is an
// integer, a date-time is a float.
bool readsAs(RegistryValueType stored, RegistryValueType wanted) {
    // Maps each type to its family, so ReadInteger succeeds on a stored Boolean (giving 0 or 1),
    // ReadBool on a stored Integer, and ReadFloat on a DateTime, while ReadString on Binary data
    // fails.
    auto family = [](RegistryValueType t) {
        switch (t) {
        case RegistryValueType::Boolean:
            return RegistryValueType::Integer;
        case RegistryValueType::DateTime:
            return RegistryValueType::Float;
        default:
            return t;
        }
    };
    return family(stored) == family(wanted);
}

// Data lengths each type must have in a hive file; -1 for free lengths.
qsizetype requiredDataLength(RegistryValueType type) {
    // String and Binary have free lengths; parse separately requires a String's byte length to be
    // even.
    switch (type) {
    case RegistryValueType::Integer:
    case RegistryValueType::Boolean:
        return 4;
    case RegistryValueType::Float:
    case RegistryValueType::DateTime:
        return 8;
    default:
        return -1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The hive
// ---------------------------------------------------------------------------

struct HiveValue {
    QString name;
    RegistryValueType type = RegistryValueType::None;
    QByteArray data;
};

// Values stay in insertion order in values; index maps each folded name to its position, so
// lookups ignore case while the stored spelling is kept.
struct HiveKey {
    QString path;  // spelled as first created
    std::vector<HiveValue> values;
    QHash<QString, std::size_t> index;  // folded name -> position in values

    // The returned pointer lives only until values is next pushed to or erased from.
    HiveValue* find(const QString& name) {
        const auto it = index.constFind(fold(name));
        return it == index.constEnd() ? nullptr : &values[*it];
    }

    // Overwriting keeps the existing name's spelling and position: writing "Width" and then
    // "WIDTH" leaves one value named "Width" holding the second data.
    void set(const QString& name, RegistryValueType type, const QByteArray& data) {
        if (HiveValue* existing = find(name)) {
            existing->type = type;
            existing->data = data;
            return;
        }
        index.insert(fold(name), values.size());
        values.push_back(HiveValue{name, type, data});
    }

    bool remove(const QString& name) {
        const auto it = index.constFind(fold(name));
        if (it == index.constEnd()) return false;
        // Erasing shifts every later value down one place, so the whole index is rebuilt from the
        // names that remain; a removal costs time linear in the key's value count.
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(*it));
        index.clear();
        for (std::size_t i = 0; i < values.size(); ++i) index.insert(fold(values[i].name), i);
        return true;
    }
};

// One object per hive file, shared through hiveFor by every Registry that uses that file.
class RegistryHive {
public:
    // Starts with just the root key; load must run before the contents reflect the file.
    explicit RegistryHive(QString file) : file_(std::move(file)) { resetToEmpty(); }

    // Reads the file; a report about damage is appended to reports.
    void load(std::vector<HiveDamage>& reports);
    // A save is prepared under mutex and written without it, so that nobody
    // who reads or writes a value waits for the disk. The caller holds mutex:
    // makes the hive's present contents the newest prepared save when they
    // changed, and answers the number of the save that holds them.
    std::optional<uint64_t> prepareSaveLocked(QString* error);
    // The caller does not hold mutex: returns once save `target`, or a later
    // one, is on disk. Whoever writes writes the newest prepared save, so
    // saves reach the disk in the order they were prepared.
    bool writeUpTo(uint64_t target, QString* error);
    // Both, for a caller holding mutex through lock; returns with it released.
    bool save(std::unique_lock<std::mutex>& lock, QString* error);

    // Takes an already-folded path; std::map keeps the returned pointer valid until that key is
    // erased.
    HiveKey* findKey(const QString& folded) {
        const auto it = keys_.find(folded);
        return it == keys_.end() ? nullptr : &it->second;
    }
    // Creates the key and every missing key above it; *createdUnits (when
    // given) grows by the path lengths of the keys it created.
    HiveKey& createKey(const KeyPath& path, qsizetype* createdUnits = nullptr);
    void deleteKeyTree(const QString& folded);
    // False, nothing copied, when a copy would lie deeper than any key may.
    bool copyKeyTree(const KeyPath& from, const KeyPath& to);
    QStringList directSubkeyNames(const QString& folded) const;
    bool hasSubkeys(const QString& folded) const;

    // Guards keys_, dirty and the prepared save. Callers lock it around every lookup and change.
    std::mutex mutex;
    // Set when memory differs from the last prepared save; prepareSaveLocked clears it and a
    // failed write sets it again.
    bool dirty = false;

private:
    bool writeFile(const QByteArray& content, QString* error);

    void resetToEmpty();
    QByteArray serialise() const;
    // Empty when the payload is sound, else the reason it is not.
    QString parse(const QByteArray& file);
    void setAside(const QString& reason, std::vector<HiveDamage>& reports);
    void leaveUnread(const QString& why, std::vector<HiveDamage>& reports);

    QString file_;
    std::map<QString, HiveKey> keys_;  // by folded path; "" is the root
    // Non-empty once the file was found damaged and could not be moved, or could not be read at
    // all; every later save is refused so that file is never overwritten.
    QString saveBlockedBecause_;
    QByteArray preparedContent_;  // under mutex
    // Counts prepared saves; 0 means none has been prepared, and writtenSave_ is compared against
    // it.
    uint64_t preparedSave_ = 0;   // under mutex
    std::mutex writeMutex_;       // taken before mutex, never after it
    uint64_t writtenSave_ = 0;    // under writeMutex_
};

// The root entry "" must always exist: createKey starts every walk from it and openKey of an empty
// path finds it.
void RegistryHive::resetToEmpty() {
    keys_.clear();
    keys_[QString()] = HiveKey{};
}

// Walks the segments from the root, extending the folded prefix one segment at a time. Where a key
// already exists, its stored spelling becomes the prefix for children: with "Software" present,
// creating "SOFTWARE\New" stores "Software\New". An empty path returns the root.
HiveKey& RegistryHive::createKey(const KeyPath& path, qsizetype* createdUnits) {
    QString spelled;
    QString folded;
    HiveKey* key = &keys_[QString()];
    for (const QString& segment : path.segments) {
        if (!spelled.isEmpty()) {
            spelled += QLatin1Char('\\');
            folded += QLatin1Char('\\');
        }
        folded += fold(segment);
        auto it = keys_.find(folded);
        if (it == keys_.end()) {
            // Inserting into a std::map leaves earlier node references, including key, valid.
            it = keys_.emplace(folded, HiveKey{}).first;
            it->second.path = spelled + segment;
            if (createdUnits) *createdUnits += it->second.path.size();
        }
        spelled = it->second.path;
        key = &it->second;
    }
    return *key;
}

// Removes the key and every descendant; DeleteKey refuses the root before calling this.
void RegistryHive::deleteKeyTree(const QString& folded) {
    for (auto it = keys_.begin(); it != keys_.end();) {
        if (it->first == folded || isBelow(it->first, folded)) {
            it = keys_.erase(it);
        } else {
            ++it;
        }
    }
}

// Paths below the source come from each key's stored spelling minus the source's own segments.
// From "A\B", the key "A\B\C\D" gives {"C", "D"}, and copying to "X" creates "X\C\D". Depth is
// checked for every key before anything is created, so a refused copy changes nothing. Values
// merge through set: same-named values at the target are overwritten and the others stay.
bool RegistryHive::copyKeyTree(const KeyPath& from, const KeyPath& to) {
    // Collect first: creating keys while walking the map would disturb the walk.
    std::vector<std::pair<QStringList, HiveKey>> sources;
    for (const auto& [folded, key] : keys_) {
        if (folded != from.folded && !isBelow(folded, from.folded)) continue;
        const QStringList below = key.path.split(QLatin1Char('\\')).mid(from.segments.size());
        if (to.segments.size() + below.size() > kMaxKeyDepth) return false;
        // The key is copied here, so the copies below read the source's values while createKey
        // adds new keys to the map.
        sources.emplace_back(below, key);
    }
    for (const auto& [below, source] : sources) {
        KeyPath target = to;
        target.segments += below;  // createKey works from the segments alone
        HiveKey& copy = createKey(target);
        for (const HiveValue& value : source.values) copy.set(value.name, value.type, value.data);
    }
    return true;
}

// Names come from the stored spellings and are sorted with Qt's case-insensitive comparison rather
// than in the folded order of the map.
QStringList RegistryHive::directSubkeyNames(const QString& folded) const {
    QStringList names;
    for (const auto& [keyFolded, key] : keys_) {
        if (isDirectlyBelow(keyFolded, folded)) names.append(lastSegment(key.path));
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Scans every key, so the cost is linear in the hive's size.
bool RegistryHive::hasSubkeys(const QString& folded) const {
    return std::any_of(keys_.begin(), keys_.end(), [&](const auto& entry) { return isBelow(entry.first, folded); });
}

// Layout after the header, all little-endian:
//   u32 key count; per key: u32 path length in UTF-16 units, the path,
//   u32 value count; per value: u32 name length, the name, u8 type,
//   u32 data length, the data.
QByteArray RegistryHive::serialise() const {
    // Keys are written in the map's folded-path order and values in insertion order, so the same
    // contents always give the same bytes.
    QByteArray payload;
    auto putU32 = [&payload](uint32_t v) {
        char bytes[4];
        qToLittleEndian<uint32_t>(v, bytes);
        payload.append(bytes, 4);
    };
    auto putText = [&](const QString& text) {
        putU32(static_cast<uint32_t>(text.size()));
        payload.append(encodeUtf16(text));
    };
    putU32(static_cast<uint32_t>(keys_.size()));
    for (const auto& [folded, key] : keys_) {
        putText(key.path);
        putU32(static_cast<uint32_t>(key.values.size()));
        for (const HiveValue& value : key.values) {
            putText(value.name);
            payload.append(static_cast<char>(value.type));
            putU32(static_cast<uint32_t>(value.data.size()));
            payload.append(value.data);
        }
    }

    // Built after the payload because it carries the payload's size and SHA-256 digest.
    HiveFileHeader header{};
    std::memcpy(header.magic, kHiveMagic, sizeof header.magic);
    qToLittleEndian<uint32_t>(kHiveFormatVersion, &header.version);
    qToLittleEndian<uint32_t>(static_cast<uint32_t>(payload.size()), &header.payloadSize);
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    std::memcpy(header.sha256, digest.constData(), sizeof header.sha256);

    // Copies the packed header's raw bytes; HiveFileHeader's packing is what makes them the
    // on-disk layout.
    QByteArray file(reinterpret_cast<const char*>(&header), sizeof header);
    file.append(payload);
    return file;
}

namespace {

// Reads the payload with every length checked against what is left.
class PayloadReader {
public:
    // Keeps a reference, so the array passed in must outlive the reader.
    explicit PayloadReader(const QByteArray& data) : data_(data) {}

    qsizetype left() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }

    // Each read returns nullopt instead of moving past the end; parse stops at the first one.
    std::optional<uint32_t> u32() {
        if (left() < 4) return std::nullopt;
        const uint32_t v = qFromLittleEndian<uint32_t>(data_.constData() + pos_);
        pos_ += 4;
        return v;
    }
    std::optional<uint8_t> u8() {
        if (left() < 1) return std::nullopt;
        return static_cast<uint8_t>(data_.at(pos_++));
    }
    std::optional<QString> text() {
        const auto units = u32();
        // Compares against left() / 2 rather than multiplying units by 2, so a count near 2^32
        // cannot overflow the check.
        if (!units || *units > static_cast<uint64_t>(left()) / 2) return std::nullopt;
        QString t = decodeUtf16(data_.constData() + pos_, *units);
        pos_ += static_cast<qsizetype>(*units) * 2;
        return t;
    }
    std::optional<QByteArray> bytes() {
        const auto size = u32();
        if (!size || *size > static_cast<uint64_t>(left())) return std::nullopt;
        QByteArray b = data_.mid(pos_, *size);
        pos_ += *size;
        return b;
    }

private:
    const QByteArray& data_;
    qsizetype pos_ = 0;
};

// A key record needs at least 4 bytes of path length and 4 of value count; a value needs 4 of name
// length, 1 of type and 4 of data length. These bound every count before its loop starts.
constexpr qsizetype kSmallestKeyRecord = 8;     // empty path, no values
constexpr qsizetype kSmallestValueRecord = 9;   // empty name, type, empty data

}  // namespace

// Checks run cheapest first: size, magic, version, exact payload length, checksum, then the whole
// structure into a separate map. keys_ is replaced only after the structure passes, though the
// implied-key check can still fail afterwards; load then resets the hive.
QString RegistryHive::parse(const QByteArray& file) {
    if (file.size() < static_cast<qsizetype>(sizeof(HiveFileHeader))) return QStringLiteral("the file is too short");
    HiveFileHeader header{};
    std::memcpy(&header, file.constData(), sizeof header);
    if (std::memcmp(header.magic, kHiveMagic, sizeof header.magic) != 0)
        return QStringLiteral("it is not a settings store");
    const uint32_t version = qFromLittleEndian<uint32_t>(&header.version);
    if (version != kHiveFormatVersion) return QStringLiteral("unknown format version %1").arg(version);
    const uint32_t payloadSize = qFromLittleEndian<uint32_t>(&header.payloadSize);
    const qsizetype available = file.size() - static_cast<qsizetype>(sizeof header);
    if (payloadSize > static_cast<uint64_t>(available)) return QStringLiteral("the file is truncated");
    // The payload length must match exactly; bytes beyond it count as damage rather than being
    // ignored.
    if (payloadSize < static_cast<uint64_t>(available)) return QStringLiteral("the file has data after its end");
    const QByteArray payload = file.mid(sizeof header);
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    if (std::memcmp(digest.constData(), header.sha256, sizeof header.sha256) != 0)
        return QStringLiteral("its checksum does not match");

    // The checksum only proves the bytes are what a writer wrote; the
    // structure is still checked as if it came from anywhere.
    std::map<QString, HiveKey> parsed;
    PayloadReader in(payload);
    const auto keyCount = in.u32();
    // With a 100-byte payload, 96 bytes remain after the count, so at most 96 / 8 = 12 keys are
    // accepted.
    if (!keyCount || *keyCount > static_cast<uint64_t>(in.left()) / kSmallestKeyRecord)
        return QStringLiteral("its key count is out of range");
    for (uint32_t k = 0; k < *keyCount; ++k) {
        const auto path = in.text();
        if (!path) return QStringLiteral("a key path runs past the end");
        QString pathError;
        const auto keyPath = parseKeyPath(*path, &pathError);
        // A stored path must already be in its trimmed form, so "\A" or "A\" is refused even
        // though parseKeyPath would accept them.
        if (!keyPath || keyPath->segments.join(QLatin1Char('\\')) != *path)
            return QStringLiteral("it holds an invalid key path");
        // Caught by folded path, so "App" and "APP" stored as two keys is damage.
        if (parsed.count(keyPath->folded)) return QStringLiteral("a key appears twice");
        HiveKey& key = parsed[keyPath->folded];
        key.path = *path;
        const auto valueCount = in.u32();
        if (!valueCount || *valueCount > static_cast<uint64_t>(in.left()) / kSmallestValueRecord)
            return QStringLiteral("a value count is out of range");
        for (uint32_t v = 0; v < *valueCount; ++v) {
            const auto name = in.text();
            // Chained so a failed read stops the reads after it; all three failures end in the
            // same message.
            const auto type = name ? in.u8() : std::nullopt;
            const auto data = type ? in.bytes() : std::nullopt;
            if (!data) return QStringLiteral("a value runs past the end");
            if (name->size() > kMaxValueNameLength || !isKnownType(*type))
                return QStringLiteral("it holds an invalid value");
            const auto valueType = static_cast<RegistryValueType>(*type);
            const qsizetype required = requiredDataLength(valueType);
            if (required >= 0 && data->size() != required) return QStringLiteral("a value has a wrong length");
            if (valueType == RegistryValueType::String && data->size() % 2 != 0)
                return QStringLiteral("a text value has an odd length");
            if (valueType == RegistryValueType::Boolean && decodeInt32(*data) != 0 && decodeInt32(*data) != 1)
                return QStringLiteral("a Boolean value is neither 0 nor 1");
            // key.find folds the name, so "Width" and "WIDTH" in one key count as a duplicate.
            if (key.find(*name)) return QStringLiteral("a value appears twice in one key");
            key.set(*name, valueType, *data);
        }
    }
    if (!in.atEnd()) return QStringLiteral("its structure does not fill the file");

    // Keys above a stored key exist even when the file lists only the deeper
    // one. Every key holds its whole path, so what the missing ones add is
    // bounded by what the file holds: the load stays linear in its size.
    resetToEmpty();
    // A root key stored in the file replaces the empty root from resetToEmpty.
    for (auto& [folded, key] : parsed) keys_[folded] = std::move(key);
    // createKey adds any ancestor the file left out and counts the UTF-16 units of each path it
    // creates. Once that total exceeds the payload's byte size, the file is refused, which keeps a
    // few deep keys from implying a large number of missing ones.
    qsizetype impliedUnits = 0;
    for (const auto& [folded, unused] : parsed) {
        QString pathError;
        // Each stored path already passed parseKeyPath above, so the dereference cannot meet an
        // empty optional.
        createKey(*parseKeyPath(keys_[folded].path, &pathError), &impliedUnits);
        if (impliedUnits > payload.size()) return QStringLiteral("its keys imply more keys than it holds");
    }
    return {};
}

void RegistryHive::setAside(const QString& reason, std::vector<HiveDamage>& reports) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString asidePath = file_ + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(asidePath); ++n)
        asidePath = file_ + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(file_).constData(), QFile::encodeName(asidePath).constData()) == 0) {
        reports.push_back({HiveDamage::Kind::SetAside, file_, asidePath, reason, {}});
        return;
    }
    // errno is read at once, before any other call can change it.
    const QString why = ErrnoText(errno);
    saveBlockedBecause_ = QStringLiteral("The settings store \"%1\" is damaged and was left as it is.").arg(file_);
    reports.push_back({HiveDamage::Kind::LeftInPlace, file_, {}, reason, why});
}

// Left where it is and never overwritten: the next start may read it.
void RegistryHive::leaveUnread(const QString& why, std::vector<HiveDamage>& reports) {
    // Memory starts empty, but the block on saving keeps that empty hive from replacing the file.
    resetToEmpty();
    saveBlockedBecause_ = QStringLiteral("The settings store \"%1\" cannot be read (%2).").arg(file_, why);
    reports.push_back({HiveDamage::Kind::Unreadable, file_, {}, why, {}});
}

// Ends in one of four states: parsed contents; empty and writable because no file exists; empty
// with the file set aside; or empty with saves blocked because the file could not be read or
// moved.
void RegistryHive::load(std::vector<HiveDamage>& reports) {
    resetToEmpty();
    // A save cut short by a crash leaves its temporary file; the hive itself is whole.
    RemoveLeftoverTemporaryFiles(file_);
    // Only a store that is not there (nor can be: a file stands where a
    // folder of its path should) starts empty and may be written; one whose
    // place cannot be looked at may well be sound.
    struct stat status {};
    // lstat examines the link itself, so a symbolic link counts as present. Only ENOENT and
    // ENOTDIR leave the hive empty and writable; any other error blocks saving.
    if (::lstat(QFile::encodeName(file_).constData(), &status) != 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR) leaveUnread(ErrnoText(error), reports);
        return;
    }
    const QFileInfo info(file_);
    QFile in(file_);
    if (info.isDir() || !in.open(QIODevice::ReadOnly)) {
        leaveUnread(info.isDir() ? QStringLiteral("it is a folder") : in.errorString(), reports);
        return;
    }
    // Checked before reading so an oversized file is never read into memory; it is set aside as
    // damaged.
    if (in.size() > kMaxHiveFileSize) {
        in.close();
        setAside(QStringLiteral("the file is too large"), reports);
        return;
    }
    const QByteArray content = in.readAll();
    // A read that failed says nothing of the hive: what it gave must not
    // send a sound file aside as damaged.
    if (in.error() != QFileDevice::NoError) {
        leaveUnread(in.errorString(), reports);
        return;
    }
    const QString problem = parse(content);
    // An empty problem means parse has already installed the file's keys.
    if (problem.isEmpty()) return;
    // parse may already have replaced keys_ before a late check failed, so the hive is emptied
    // again.
    resetToEmpty();
    // Closed before setAside renames the file.
    in.close();
    setAside(problem, reports);
}

// When nothing changed, the current number is returned, 0 if nothing was ever prepared; writeUpTo
// then returns at once or finishes an earlier save still pending. On every failure dirty stays
// set, so a later close tries again.
std::optional<uint64_t> RegistryHive::prepareSaveLocked(QString* error) {
    if (!dirty) return preparedSave_;
    if (!saveBlockedBecause_.isEmpty()) {
        *error = saveBlockedBecause_;
        return std::nullopt;
    }
    QByteArray content = serialise();
    if (content.size() > kMaxHiveFileSize) {
        *error = QStringLiteral("The settings would take more than %1 MiB, more than a settings store may hold.")
                     .arg(kMaxHiveFileSize / (1024 * 1024));
        return std::nullopt;
    }
    preparedContent_ = std::move(content);
    dirty = false;
    // Returns the incremented number, which identifies this content for writeUpTo.
    return ++preparedSave_;
}

// Takes writeMutex_ first and mutex only briefly inside it, keeping the lock order. The newest
// prepared save is written, not necessarily target: with saves 3 and 4 prepared, the caller
// waiting for 3 writes 4's content and records 4, so the caller waiting for 4 returns true without
// writing.
bool RegistryHive::writeUpTo(uint64_t target, QString* error) {
    const std::lock_guard writing(writeMutex_);
    if (writtenSave_ >= target) return true;
    QByteArray content;
    uint64_t newest = 0;
    {
        const std::lock_guard guard(mutex);
        content = preparedContent_;
        newest = preparedSave_;
    }
    if (!writeFile(content, error)) {
        // What is in memory differs from the disk again: the next close retries.
        const std::lock_guard guard(mutex);
        // Marking the hive dirty makes the next prepare serialise and number a fresh save.
        dirty = true;
        return false;
    }
    writtenSave_ = newest;
    return true;
}

// Prepares under the caller's lock, then releases it before any disk work.
bool RegistryHive::save(std::unique_lock<std::mutex>& lock, QString* error) {
    const std::optional<uint64_t> target = prepareSaveLocked(error);
    lock.unlock();
    return target && writeUpTo(*target, error);
}

// Creates a missing folder and gives it owner-only permissions; an existing folder's permissions
// are left alone. The content reaches file_ only through AtomicFile's open, write and commit, and
// whichever step fails supplies the error text.
bool RegistryHive::writeFile(const QByteArray& content, QString* error) {
    const QString folder = QFileInfo(file_).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("Cannot create the folder \"%1\".").arg(folder);
            return false;
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    AtomicFile out;
    out.setFileMode(kHiveFileMode);
    if (!out.open(file_) || !out.write(content) || !out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The loaded hives, shared by every key object of the process
// ---------------------------------------------------------------------------

namespace {

// One process-wide table; lock guards every field.
struct HiveDirectory {
    std::mutex lock;
    QString userFile;
    QString machineFile;
    // Keyed by the cleaned absolute path, so "a/../b.hive" and "b.hive" in the same folder share
    // one hive.
    std::map<QString, std::shared_ptr<RegistryHive>> hives;  // by absolute file path
    std::vector<HiveDamage> damageReports;
    std::function<void()> damageListener;
};

// Created on first use.
HiveDirectory& hiveDirectory() {
    static HiveDirectory instance;
    return instance;
}

QString standardUserHiveFile() {
    return KnownFolderPath(KnownFolder::UserConfig) + QStringLiteral("/veltaro/user.hive");
}

// An environment variable, when set and non-empty, overrides the standard machine file.
QString standardMachineHiveFile() {
    const QString configured = qEnvironmentVariable("VELTARO_MACHINE_HIVE");
    return configured.isEmpty() ? QStringLiteral("/etc/xdg/veltaro/machine.hive") : configured;
}

// The first request for a file creates and loads its hive while dir.lock is held, so concurrent
// callers wait for one load. The listener also runs under dir.lock, so it must not call TakeDamage
// or anything else that takes dir.lock.
std::shared_ptr<RegistryHive> hiveFor(const QString& file) {
    HiveDirectory& dir = hiveDirectory();
    const QString key = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    const std::lock_guard guard(dir.lock);
    auto& slot = dir.hives[key];
    if (!slot) {
        slot = std::make_shared<RegistryHive>(key);
        const std::size_t before = dir.damageReports.size();
        slot->load(dir.damageReports);
        if (dir.damageReports.size() > before && dir.damageListener) dir.damageListener();
    }
    return slot;
}

}  // namespace

// ---------------------------------------------------------------------------
// Key objects
// ---------------------------------------------------------------------------

Registry::Registry(RootKey root)
    : hive_(hiveFor(root == RootKey::CurrentUser ? UserHiveFile() : MachineHiveFile())),
      hiveWritable_(root == RootKey::CurrentUser) {}

// A hive named by its file is always writable, whereas the machine root is opened read-only.
Registry::Registry(const QString& hiveFile) : hive_(hiveFor(hiveFile)), hiveWritable_(true) {}

// Saves pending changes unless this thread is inside a RegistrySaveScope.
Registry::~Registry() { CloseKey(); }

// Returns false so each caller can report and fail in one statement.
bool Registry::failWith(const QString& text) const {
    lastError_ = text;
    return false;
}

// Closes any key already open first, which may save. A missing key is created only when canCreate
// is set, and creating alone marks the hive dirty and changed_, so closing saves the new key even
// if no value is written.
bool Registry::openKey(const QString& path, bool canCreate, bool writable) {
    CloseKey();
    if (writable && !hiveWritable_)
        return failWith(QStringLiteral("Access denied: the key \"%1\" can only be read.").arg(path));
    QString error;
    const auto keyPath = parseKeyPath(path, &error);
    if (!keyPath) return failWith(error);

    const std::lock_guard guard(hive_->mutex);
    HiveKey* key = hive_->findKey(keyPath->folded);
    if (!key && canCreate) {
        if (!path.isValidUtf16())
            return failWith(QStringLiteral("The key \"%1\" holds an incomplete character.").arg(path));
        key = &hive_->createKey(*keyPath);
        hive_->dirty = true;
        changed_ = true;
    }
    if (!key) return failWith(QStringLiteral("The key \"%1\" does not exist.").arg(path));
    keyOpen_ = true;
    keyWritable_ = writable;
    // Holds the stored spelling, which may differ in case from the path the caller passed.
    currentPath_ = key->path;
    currentKey_ = keyPath->folded;
    return true;
}

bool Registry::OpenKey(const QString& path, bool canCreate) { return openKey(path, canCreate, true); }

bool Registry::OpenKeyReadOnly(const QString& path) { return openKey(path, false, false); }

namespace {

// Per thread, counting nested scopes; while it is positive, CloseKey leaves the hive dirty instead
// of saving.
thread_local int saveScopeDepth = 0;

}  // namespace

RegistrySaveScope::RegistrySaveScope() { ++saveScopeDepth; }

// Every scope's end, nested ones included, runs FlushAll, which saves every loaded hive in the
// process.
RegistrySaveScope::~RegistrySaveScope() {
    --saveScopeDepth;
    Registry::FlushAll();
}

bool Registry::CloseKey() { return closeKey(saveScopeDepth > 0); }

// Saves at once even inside a save scope.
bool Registry::CloseKeyDurably() { return closeKey(false); }

namespace {

// Writes the saves handed over by CloseKeyDurablyInBackground, in turn, on a
// thread of its own that starts with the first of them.
class BackgroundSaver {
public:
    // The worker leaves its loop only when the queue is empty, so jobs queued before destruction
    // are still written before the join.
    ~BackgroundSaver() {
        {
            const std::lock_guard guard(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void Add(std::shared_ptr<RegistryHive> hive, uint64_t target) {
        const std::lock_guard guard(mutex_);
        jobs_.emplace_back(std::move(hive), target);
        // The thread starts only with the first job, so a process that never saves in the
        // background creates none.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        wake_.notify_all();
    }

    // Waits until the queue is empty and no write is running, then reports whether every write
    // since the last call succeeded, resetting that flag for the next call.
    bool WaitUntilIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
        return std::exchange(allSaved_, true);
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto [hive, target] = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            // The lock is released during the disk write so Add and WaitUntilIdle are not held up
            // by it.
            lock.unlock();
            QString error;
            const bool saved = hive->writeUpTo(target, &error);
            if (!saved) std::fprintf(stderr, "Veltaro: a settings save failed: %s\n", qPrintable(error));
            // Drops the hive reference before waiting again, so an idle worker does not keep a
            // hive alive.
            hive.reset();
            lock.lock();
            busy_ = false;
            allSaved_ = allSaved_ && saved;
            if (jobs_.empty()) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::pair<std::shared_ptr<RegistryHive>, uint64_t>> jobs_;
    bool busy_ = false;
    bool stop_ = false;
    bool allSaved_ = true;
    std::thread thread_;
};

BackgroundSaver& backgroundSaver() {
    static BackgroundSaver saver;
    return saver;
}

}  // namespace

// closeKey(true) clears changed_ without saving; the save is then prepared here and handed to the
// worker. A true result means only that the save was queued: a failed write shows up in
// WaitForBackgroundSaves.
bool Registry::CloseKeyDurablyInBackground() {
    const bool changed = changed_;
    closeKey(true);
    if (!changed) return true;
    std::unique_lock lock(hive_->mutex);
    QString error;
    const std::optional<uint64_t> target = hive_->prepareSaveLocked(&error);
    lock.unlock();
    if (!target) {
        changed_ = true;  // the next close tries again
        return failWith(error);
    }
    backgroundSaver().Add(hive_, *target);
    return true;
}

bool Registry::WaitForBackgroundSaves() { return backgroundSaver().WaitUntilIdle(); }

// Forgets the open key in every case. A deferred close clears changed_ but leaves the hive dirty
// for the save scope's FlushAll; otherwise changed_ stays set after a failed save so the next
// close retries.
bool Registry::closeKey(bool deferSave) {
    keyOpen_ = false;
    keyWritable_ = false;
    currentPath_.clear();
    currentKey_.clear();
    if (!changed_) return true;
    if (deferSave) {
        // The hive stays dirty; the scope's end saves it.
        changed_ = false;
        return true;
    }
    std::unique_lock lock(hive_->mutex);
    QString error;
    // save releases the lock before writing.
    if (!hive_->save(lock, &error)) return failWith(error);
    changed_ = false;
    return true;
}

// Needs no open key; a malformed path reports false rather than an error.
bool Registry::KeyExists(const QString& path) const {
    QString error;
    const auto keyPath = parseKeyPath(path, &error);
    if (!keyPath) return false;
    const std::lock_guard guard(hive_->mutex);
    return hive_->findKey(keyPath->folded) != nullptr;
}

// Unlike value changes, deletion saves at once. Registry objects still holding a key inside the
// deleted tree then fail writes with "has been deleted".
bool Registry::DeleteKey(const QString& path) {
    if (!hiveWritable_) return failWith(QStringLiteral("Access denied: the key \"%1\" can only be read.").arg(path));
    QString error;
    const auto keyPath = parseKeyPath(path, &error);
    if (!keyPath) return failWith(error);
    if (keyPath->segments.isEmpty()) return failWith(QStringLiteral("The root key cannot be deleted."));
    std::unique_lock lock(hive_->mutex);
    if (!hive_->findKey(keyPath->folded)) return failWith(QStringLiteral("The key \"%1\" does not exist.").arg(path));
    hive_->deleteKeyTree(keyPath->folded);
    hive_->dirty = true;
    if (!hive_->save(lock, &error)) {
        changed_ = true;  // the next close tries again
        return failWith(error);
    }
    return true;
}

// Copying into the source or beneath it is refused: copying "A" to "A\B" would have to copy its
// own result. Only the target needs the UTF-16 check, because only its keys are created. The copy
// is saved at once.
bool Registry::CopyKey(const QString& from, const QString& to) {
    if (!hiveWritable_) return failWith(QStringLiteral("Access denied: the key \"%1\" can only be read.").arg(to));
    QString error;
    const auto fromPath = parseKeyPath(from, &error);
    if (!fromPath) return failWith(error);
    const auto toPath = parseKeyPath(to, &error);
    if (!toPath) return failWith(error);
    if (toPath->folded == fromPath->folded || isBelow(toPath->folded, fromPath->folded))
        return failWith(QStringLiteral("The key \"%1\" cannot be copied into itself.").arg(from));
    if (!to.isValidUtf16())
        return failWith(QStringLiteral("The key \"%1\" holds an incomplete character.").arg(to));
    std::unique_lock lock(hive_->mutex);
    if (!hive_->findKey(fromPath->folded)) return failWith(QStringLiteral("The key \"%1\" does not exist.").arg(from));
    if (!hive_->copyKeyTree(*fromPath, *toPath))
        return failWith(QStringLiteral("A copy of \"%1\" at \"%2\" would be deeper than %3 keys.")
                            .arg(from, to)
                            .arg(kMaxKeyDepth));
    hive_->dirty = true;
    if (!hive_->save(lock, &error)) {
        changed_ = true;  // the next close tries again
        return failWith(error);
    }
    return true;
}

bool Registry::ValueExists(const QString& name) const { return GetDataType(name) != RegistryValueType::None; }

// Returns the stored type exactly, so a Boolean reports Boolean even though ReadInteger would
// accept it.
RegistryValueType Registry::GetDataType(const QString& name) const {
    if (!keyOpen_) return RegistryValueType::None;
    const std::lock_guard guard(hive_->mutex);
    HiveKey* key = hive_->findKey(currentKey_);
    const HiveValue* value = key ? key->find(name) : nullptr;
    return value ? value->type : RegistryValueType::None;
}

// In insertion order and with each name's stored spelling.
QStringList Registry::GetValueNames() const {
    QStringList names;
    if (!keyOpen_) return names;
    const std::lock_guard guard(hive_->mutex);
    if (const HiveKey* key = hive_->findKey(currentKey_)) {
        for (const HiveValue& value : key->values) names.append(value.name);
    }
    return names;
}

QStringList Registry::GetKeyNames() const {
    if (!keyOpen_) return {};
    const std::lock_guard guard(hive_->mutex);
    if (!hive_->findKey(currentKey_)) return {};
    return hive_->directSubkeyNames(currentKey_);
}

bool Registry::HasSubKeys() const {
    if (!keyOpen_) return false;
    const std::lock_guard guard(hive_->mutex);
    return hive_->findKey(currentKey_) && hive_->hasSubkeys(currentKey_);
}

// The data is copied out while the lock is held, so the result stays valid after other threads
// change the value.
std::optional<QByteArray> Registry::read(const QString& name, RegistryValueType wanted) const {
    if (!keyOpen_) return std::nullopt;
    const std::lock_guard guard(hive_->mutex);
    HiveKey* key = hive_->findKey(currentKey_);
    const HiveValue* value = key ? key->find(name) : nullptr;
    if (!value || !readsAs(value->type, wanted)) return std::nullopt;
    return value->data;
}

std::optional<int32_t> Registry::ReadInteger(const QString& name) const {
    const auto data = read(name, RegistryValueType::Integer);
    if (!data) return std::nullopt;
    return decodeInt32(*data);
}

std::optional<QString> Registry::ReadString(const QString& name) const {
    const auto data = read(name, RegistryValueType::String);
    if (!data) return std::nullopt;
    // Stored strings always have even byte lengths, so size() / 2 counts every unit.
    return decodeUtf16(data->constData(), data->size() / 2);
}

std::optional<double> Registry::ReadFloat(const QString& name) const {
    const auto data = read(name, RegistryValueType::Float);
    if (!data) return std::nullopt;
    return decodeDouble(*data);
}

std::optional<bool> Registry::ReadBool(const QString& name) const {
    const auto data = read(name, RegistryValueType::Boolean);
    if (!data) return std::nullopt;
    // A stored Integer reads as true whenever it is non-zero.
    return decodeInt32(*data) != 0;
}

// DateTime shares Float's family, so this also reads values written as Float.
std::optional<double> Registry::ReadDateTime(const QString& name) const { return ReadFloat(name); }

std::optional<QByteArray> Registry::ReadBinaryData(const QString& name) const {
    return read(name, RegistryValueType::Binary);
}

// Changes only memory; changed_ makes the next close save. The checks come before the lock, so a
// refused name never touches the hive.
bool Registry::write(const QString& name, RegistryValueType type, const QByteArray& data) {
    if (!keyOpen_ || !keyWritable_) return failWith(QStringLiteral("No key is open for writing."));
    if (name.size() > kMaxValueNameLength)
        return failWith(QStringLiteral("The value name \"%1...\" is too long.").arg(name.left(40)));
    if (!name.isValidUtf16())
        return failWith(QStringLiteral("The value name \"%1\" holds an incomplete character.").arg(name));
    const std::lock_guard guard(hive_->mutex);
    HiveKey* key = hive_->findKey(currentKey_);
    if (!key) return failWith(QStringLiteral("The key \"%1\" has been deleted.").arg(currentPath_));
    key->set(name, type, data);
    hive_->dirty = true;
    changed_ = true;
    return true;
}

bool Registry::WriteInteger(const QString& name, int32_t value) {
    return write(name, RegistryValueType::Integer, encodeInt32(value));
}

bool Registry::WriteString(const QString& name, const QString& value) {
    return write(name, RegistryValueType::String, encodeUtf16(value));
}

bool Registry::WriteFloat(const QString& name, double value) {
    return write(name, RegistryValueType::Float, encodeDouble(value));
}

bool Registry::WriteBool(const QString& name, bool value) {
    return write(name, RegistryValueType::Boolean, encodeInt32(value ? 1 : 0));
}

bool Registry::WriteDateTime(const QString& name, double value) {
    return write(name, RegistryValueType::DateTime, encodeDouble(value));
}

bool Registry::WriteBinaryData(const QString& name, const QByteArray& value) {
    return write(name, RegistryValueType::Binary, value);
}

// Like write, this only marks the hive for saving at close.
bool Registry::DeleteValue(const QString& name) {
    if (!keyOpen_ || !keyWritable_) return failWith(QStringLiteral("No key is open for writing."));
    const std::lock_guard guard(hive_->mutex);
    HiveKey* key = hive_->findKey(currentKey_);
    if (!key) return failWith(QStringLiteral("The key \"%1\" has been deleted.").arg(currentPath_));
    if (!key->remove(name)) return failWith(QStringLiteral("The value \"%1\" does not exist.").arg(name));
    hive_->dirty = true;
    changed_ = true;
    return true;
}

// ---------------------------------------------------------------------------
// Hive set-up
// ---------------------------------------------------------------------------

void Registry::SetHiveFiles(const QString& userFile, const QString& machineFile) {
    // A save still under way belongs to the hives being forgotten: the files
    // read afresh must hold it.
    WaitForBackgroundSaves();
    // Clearing the map makes the next hiveFor load the new files; Registry objects already open
    // keep their old hives, and FlushAll no longer reaches those. Empty names fall back to the
    // standard files.
    HiveDirectory& dir = hiveDirectory();
    const std::lock_guard guard(dir.lock);
    dir.userFile = userFile;
    dir.machineFile = machineFile;
    dir.hives.clear();
}

QString Registry::UserHiveFile() {
    HiveDirectory& dir = hiveDirectory();
    const std::lock_guard guard(dir.lock);
    return dir.userFile.isEmpty() ? standardUserHiveFile() : dir.userFile;
}

QString Registry::MachineHiveFile() {
    HiveDirectory& dir = hiveDirectory();
    const std::lock_guard guard(dir.lock);
    return dir.machineFile.isEmpty() ? standardMachineHiveFile() : dir.machineFile;
}

// The hive list is copied under dir.lock and then saved without it, so no save holds the directory
// lock. A hive with no new changes still finishes any earlier prepared save not yet written.
bool Registry::FlushAll() {
    std::vector<std::shared_ptr<RegistryHive>> hives;
    {
        HiveDirectory& dir = hiveDirectory();
        const std::lock_guard guard(dir.lock);
        for (const auto& entry : dir.hives) hives.push_back(entry.second);
    }
    bool allSaved = true;
    for (const std::shared_ptr<RegistryHive>& hive : hives) {
        std::unique_lock lock(hive->mutex);
        QString error;
        if (!hive->save(lock, &error)) allSaved = false;
    }
    // Whatever the saving thread still held is on disk now, or failed.
    return WaitForBackgroundSaves() && allSaved;
}

// Hands over every report gathered so far and leaves the list empty.
std::vector<HiveDamage> Registry::TakeDamage() {
    HiveDirectory& dir = hiveDirectory();
    const std::lock_guard guard(dir.lock);
    return std::exchange(dir.damageReports, {});
}

// Replaces any earlier listener; hiveFor calls it after each load that added a report.
void Registry::SetDamageListener(std::function<void()> listener) {
    HiveDirectory& dir = hiveDirectory();
    const std::lock_guard guard(dir.lock);
    dir.damageListener = std::move(listener);
}

}  // namespace platform

/*
 * Lists the ASIO drivers registered as subkeys of the machine hive's "software\asio" key. It keeps
 * only those whose class id parses as a Guid and leads to a library file that exists or that
 * dlopen can load. CheckAsioDriverDll resolves the class id's InprocServer32 value, looking up a
 * bare file name in the folders from CurrentAsioLibraryFolders, which tests swap in under a mutex.
 * AsioErrorText and CheckAsioError turn a driver result into text and a platform message box, and
 * AsioSampleSize gives a sample type's byte width.
 */
#include "audio/asio_driver_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>
#include <optional>

#include "platform/registry.h"
#include "platform/user_dialogs.h"

namespace {

const QString kAsioKey = QStringLiteral("software\\asio");
constexpr int kNameLimit = 512;

// Guards only testFolders, so a test's folders and the machine's are never read half-set.
std::mutex foldersLock;
std::optional<AsioLibraryFolders> testFolders;

// The folder of the C library stands for the system folder.
QString CLibraryFolder() {
    Dl_info info{};
    // dladdr on dlopen's own address finds the shared object that defines it. When that fails the
    // system folder is empty, so is its "32" sibling, and only the third folder is searched.
    if (dladdr(reinterpret_cast<void*>(&dlopen), &info) == 0 || info.dli_fname == nullptr) return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

bool LoadsByName(const QString& file) {
    // The library is opened only to learn whether the loader finds it by name, and it is closed
    // again at once, so no handle stays open.
    void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// A driver's answer goes in the platform's plain box, apart from the
// program's own questions and notices.
void ShowAsioBox(const QString& text, const QString& caption, platform::MessageIcon icon) {
    platform::MessageRequest request;
    request.text = text;
    request.header = caption;
    request.icon = icon;
    platform::userDialogs()->ShowPlatformMessage(request);
}

}  // namespace

AsioLibraryFolders CurrentAsioLibraryFolders() {
    {
        std::lock_guard guard(foldersLock);
        // Returning from inside the inner scope releases the lock before CLibraryFolder runs, so
        // the dladdr lookup happens unlocked.
        if (testFolders) return *testFolders;
    }
    const QString system = CLibraryFolder();
    // For example, a C library in "/lib/x86_64-linux-gnu" gives "/lib/x86_64-linux-gnu32" as the
    // second folder.
    return {system, system.isEmpty() ? QString() : system + QStringLiteral("32"), QStringLiteral("/usr/lib")};
}

void SetAsioLibraryFolders(const AsioLibraryFolders& folders) {
    std::lock_guard guard(foldersLock);
    testFolders = folders;
}

void ResetAsioLibraryFolders() {
    std::lock_guard guard(foldersLock);
    testFolders.reset();
}

int32_t CheckAsioDriverDll(const QString& clsidText, QString& path) {
    path.clear();
    platform::Registry classes(platform::RootKey::LocalMachine);
    if (!classes.OpenKeyReadOnly(QStringLiteral("software\\classes\\clsid\\") + clsidText + QStringLiteral("\\InprocServer32")))
        return -1;
    // An empty name reads the key's default value, and a missing value leaves path empty.
    path = classes.ReadString(QString()).value_or(QString());
    const QString file = QFileInfo(path).fileName();
    // Only a name with no folder part is searched for. The first folder that holds the file wins,
    // in the order system, system32, then the third.
    if (!path.isEmpty() && path == file) {
        const AsioLibraryFolders folders = CurrentAsioLibraryFolders();
        for (const QString& folder : {folders.system, folders.system32, folders.windows}) {
            if (folder.isEmpty()) continue;
            const QString candidate = folder + QLatin1Char('/') + file;
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
    }
    // A full path that does not exist falls through to loading its file name. Path is then
    // cleared, so the caller gets an empty path even when the load succeeds.
    if (!path.isEmpty() && QFileInfo::exists(path)) return 0;
    if (file.isEmpty()) return -1;
    path.clear();
    return LoadsByName(file) ? 0 : -1;
}

void GetAsioDriverList(TAsioDriverList& list) {
    list.clear();
    platform::Registry machine(platform::RootKey::LocalMachine);
    if (!machine.OpenKeyReadOnly(kAsioKey)) return;
    const QStringList names = machine.GetKeyNames();
    for (const QString& name : names) {
        platform::Registry driver(platform::RootKey::LocalMachine);
        // Each subkey's name becomes the driver's name, and a subkey that cannot be opened is
        // skipped.
        if (!driver.OpenKeyReadOnly(kAsioKey + QLatin1Char('\\') + name)) continue;
        const QString clsid = driver.ReadString(QStringLiteral("clsid")).value_or(QString());
        QString path;
        // A driver with no library or an unparsable class id is dropped without notice, and the
        // list keeps the order of the key names.
        if (CheckAsioDriverDll(clsid, path) != 0) continue;
        TAsioDriverDesc desc;
        if (!platform::GuidFromText(clsid, &desc.id)) continue;
        desc.name = name.left(kNameLimit);
        desc.path = path;
        list.push_back(desc);
    }
}

QString AsioErrorText(int32_t code) {
    switch (code) {
    case platform::ASE_OK: return QStringLiteral("Success");
    case platform::ASE_SUCCESS: return QStringLiteral("SUCCESS (Futurecall)");
    case platform::ASE_NotPresent: return QStringLiteral("Hardware input or output is not present or available.");
    case platform::ASE_HWMalfunction: return QStringLiteral("Hardware is malfunctioning.");
    case platform::ASE_InvalidParameter: return QStringLiteral("Input parameter invalid.");
    case platform::ASE_InvalidMode: return QStringLiteral("Hardware is in a bad mode or used in a bad mode.");
    case platform::ASE_SPNotAdvancing: return QStringLiteral("Hardware is not running when sample position is inquired.");
    case platform::ASE_NoClock: return QStringLiteral("Sample clock or rate cannot be determined or is not present.");
    case platform::ASE_NoMemory: return QStringLiteral("Not enough memory for completing the request.");
    default: return QStringLiteral("Unknow ASIO Error, ID: ") + QString::number(code);
    }
}

bool CheckAsioError(int32_t code, bool showOnSuccess, const QString& caption, bool quiet) {
    // Both success codes count, so a driver answering either passes each check.
    const bool success = code == platform::ASE_OK || code == platform::ASE_SUCCESS;
    if (!success && !quiet) ShowAsioBox(AsioErrorText(code), caption, platform::MessageIcon::Error);
    if (success && showOnSuccess) ShowAsioBox(AsioErrorText(code), caption, platform::MessageIcon::Information);
    return success;
}

int32_t AsioSampleSize(int32_t type) {
    switch (type) {
    // Any type not listed gives 0 bytes.
    case 0:
    case 16: return 2;
    case 1:
    case 17: return 3;
    case 2: case 3: case 18: case 19:
    case 8: case 9: case 10: case 11:
    case 24: case 25: case 26: case 27: return 4;
    case 4:
    case 20: return 8;
    case 32: case 33: case 40: return 1;
    default: return 0;
    }
}

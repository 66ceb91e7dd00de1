/*
 * Keeps the SFTP upload settings and moves them to and from a settings registry under nine keys.
 * LoadFromReg resets every field to its initialiser, then overrides each one the registry holds;
 * SaveToReg writes them back. The password field holds only the enciphered form: SetPW enciphers
 * on the way in and GetPW deciphers on the way out, both with the same cipher, hash and pass
 * phrase.
 */
#include "reports/sftp_manager.h"

#include "platform/date_time.h"
#include "platform/registry.h"
#include "store/password_encryption.h"

namespace {

// The program's fixed pass phrase for stored SFTP passwords.
const QString kPassPhrase = QStringLiteral("#k%GXbPmJ5270wT");
constexpr TCipherKind kCipher = TCipherKind::Twofish;
constexpr THashKind kHash = THashKind::Tiger;
constexpr qsizetype kShortestPassword = 2;
constexpr qsizetype kShortestHost = 2;

const QString kUser = QStringLiteral("SFTP_USER");
const QString kPW = QStringLiteral("SFTP_PW");
const QString kHost = QStringLiteral("SFTP_HOST");
const QString kSubDir = QStringLiteral("SFTP_SUBDIR");
const QString kPort = QStringLiteral("SFTP_PORT");
const QString kOver = QStringLiteral("SFTP_OVER");
const QString kUseV6 = QStringLiteral("SFTP_USEV6");
const QString kSave = QStringLiteral("SFTP_SAVE");
const QString kAuto = QStringLiteral("SFTP_AUTO");

}  // namespace

// The member initialisers are the cleared settings.
void TSFTPManager::ClearSettings() { *this = TSFTPManager(); }

void TSFTPManager::LoadFromReg(platform::Registry* reg) {
    // Resetting first means a key missing from the registry yields the default, e.g. port 22, not
    // a value left over from an earlier load.
    ClearSettings();
    if (reg == nullptr) return;
    myUser = reg->ReadString(kUser).value_or(myUser);
    myPW = reg->ReadString(kPW).value_or(myPW);
    myHost = reg->ReadString(kHost).value_or(myHost);
    mySubDir = reg->ReadString(kSubDir).value_or(mySubDir);
    myPort = reg->ReadInteger(kPort).value_or(myPort);
    myOverwrite = reg->ReadBool(kOver).value_or(myOverwrite);
    myUseV6 = reg->ReadBool(kUseV6).value_or(myUseV6);
    mySavePW = reg->ReadBool(kSave).value_or(mySavePW);
    myAutoTrans = reg->ReadBool(kAuto).value_or(myAutoTrans);
}

void TSFTPManager::SaveToReg(platform::Registry* reg) const {
    if (reg == nullptr) return;
    reg->WriteString(kUser, myUser);
    // With saving off, the key is overwritten with an empty string, so a password stored before
    // does not survive.
    reg->WriteString(kPW, mySavePW ? myPW : QString());
    reg->WriteString(kHost, myHost);
    reg->WriteString(kSubDir, mySubDir);
    reg->WriteInteger(kPort, myPort);
    reg->WriteBool(kOver, myOverwrite);
    reg->WriteBool(kUseV6, myUseV6);
    reg->WriteBool(kSave, mySavePW);
    reg->WriteBool(kAuto, myAutoTrans);
}

bool TSFTPManager::IsSetUp() const { return myHost.size() >= kShortestHost; }

QString TSFTPManager::GetFullSFTPPath() const {
    return mySubDir.isEmpty() ? myHost : myHost + QLatin1Char('/') + mySubDir;
}

QString TSFTPManager::GetPW() const {
    // A stored text under two characters counts as no password and is not deciphered; a failed or
    // throwing decipher also gives empty.
    if (myPW.size() < kShortestPassword) return {};
    try {
        return DecipherText(myPW, kCipher, kHash, kPassPhrase).value_or(QString());
    } catch (const std::runtime_error&) {
        return {};
    }
}

void TSFTPManager::SetPW(const QString& password) {
    myPW.clear();
    // Clearing first means a password that is too short, or fails to encipher, leaves no password
    // rather than the old one.
    if (password.size() < kShortestPassword) return;
    try {
        myPW = EncipherText(password, kCipher, kHash, kPassPhrase);
    } catch (const std::runtime_error&) {
        myPW.clear();
    }
}

void TSFTPManager::SetSavePW(bool on) {
    mySavePW = on;
    // Turning saving off drops the held password, so GetPW then returns empty.
    if (!on) myPW.clear();
}

QString TSFTPManager::CheckSubDir(const QString& text) {
    QString result = platform::Trim(text);
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only one slash goes at each end: " //a/b// " becomes "/a/b/".
    if (result.startsWith(QLatin1Char('/'))) result.remove(0, 1);
    if (result.endsWith(QLatin1Char('/'))) result.chop(1);
    return result;
}

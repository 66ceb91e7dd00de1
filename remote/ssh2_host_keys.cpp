/*
 * Keeps host-key fingerprints as binary registry values, one per host and port under a single key,
 * and builds the OnFingerprint handler that rules on a new or changed key. The store reports
 * SHA-256 as its hash mode and accepts a key only when the fresh hash is non-empty and equal to
 * the stored one. The handler renders the client's current hash as OpenSSH-style text. It saves a
 * first key at once and reports it through addLine. For a changed key it shows both fingerprints
 * and acts on the user's answer.
 */
#include "remote/ssh2_host_keys.h"

#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Lowercasing the host lets differently cased spellings share one value: host "SRV" on port 22
// gives "srv:22".
QString ValueName(const QString& host, uint16_t port) { return host.toLower() + QLatin1Char(':') + QString::number(port); }

int32_t TextIdOf(HostKeyText text) {
    switch (text) {
    case HostKeyText::NewKeyStored: return 1420;
    case HostKeyText::KeyChangedHeader: return 1421;
    case HostKeyText::KeyChanged: return 1422;
    case HostKeyText::TrustNewKey: return 1423;
    case HostKeyText::KeyRefused: return 1424;
    }
    // A value outside the listed cases falls back to the refusal text's id.
    return 1424;
}

}  // namespace

QString HostKeyMessage(HostKeyText text) { return GetLangText(TextIdOf(text)); }

TRegistryHashManager::TRegistryHashManager(QString keyPath) : keyPath_(std::move(keyPath)) {}

QString TRegistryHashManager::DefaultKeyPath() { return kSettingsKey + QStringLiteral("\\SSHHostKeys"); }

std::optional<QByteArray> TRegistryHashManager::GetFingerprint(const QString& host, uint16_t port) {
    platform::Registry reg;
    // A key that cannot be opened reads as no stored fingerprint at all.
    if (!reg.OpenKeyReadOnly(keyPath_)) return std::nullopt;
    return reg.ReadBinaryData(ValueName(host, port));
}

void TRegistryHashManager::StoreFingerprint(const QString& host, uint16_t port, const QByteArray& fingerprint) {
    platform::Registry reg;
    // If the key cannot be opened, nothing is written and no error is raised.
    if (reg.OpenKey(keyPath_, true)) reg.WriteBinaryData(ValueName(host, port), fingerprint);
}

bool TRegistryHashManager::CompareFingerprints(const QByteArray& fresh, const QByteArray& stored) {
    // An empty hash (the library gave none) never matches.
    return !fresh.isEmpty() && fresh == stored;
}

QString FingerprintText(const QByteArray& sha256) {
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(sha256.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

TFingerprintEvent TrustOnFirstUse(IHashManager& store, std::function<void(const QString&)> addLine,
                                  std::function<int(const platform::MessageRequest&)> ask) {
    if (!ask) ask = [](const platform::MessageRequest& request) { return platform::userDialogs()->ShowMessage(request); };
    // The store is captured by reference, so it must outlive every use of the returned handler;
    // addLine and ask are held as copies.
    return [&store, addLine, ask](TSSH2Client& client, TFingerprintState state, TConnectHashAction& action) {
        const QString fresh = FingerprintText(client.HostKeyHash());
        if (state == TFingerprintState::fsNew) {
            action = TConnectHashAction::chaSave;
            if (addLine) addLine(FillTextArguments(HostKeyMessage(HostKeyText::NewKeyStored), {fresh}));
            return;
        }
        // A host with no stored hash shows as "SHA256:" followed by nothing.
        const QString stored = FingerprintText(store.GetFingerprint(client.Host(), client.Port()).value_or(QByteArray()));
        platform::MessageRequest request;
        request.text = FillTextArguments(HostKeyMessage(HostKeyText::KeyChanged),
                                         {client.Host(), QString::number(client.Port()), stored, fresh});
        request.header = HostKeyMessage(HostKeyText::KeyChangedHeader);
        request.leftCaption = HostKeyMessage(HostKeyText::TrustNewKey);
        request.rightCaption = GetLangText(kTextCancel);
        request.rightCaptionId = kTextCancel;
        const int answer = ask(request);
        // Any result other than the left button refuses the changed key.
        action = answer == platform::kMessageLeft ? TConnectHashAction::chaSave : TConnectHashAction::chaCancel;
    };
}

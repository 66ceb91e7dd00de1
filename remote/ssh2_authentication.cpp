// The authentication rounds of TSSH2Client::Connect.
#include <libssh2.h>

#include <QDebug>

#include <cstdlib>
#include <cstring>

#include "remote/failure_texts.h"
#include "remote/ssh2_client.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Authenticate gives up with the too-often text once this many rounds have failed.
constexpr int kAuthRoundLimit = 17;
constexpr int32_t kTextNoUsableAuthMode = 1572;
constexpr int32_t kTextNoAuthList = 1573;
constexpr int32_t kTextAuthTooOften = 1574;
constexpr int32_t kTextAuthGivenUp = 1575;
constexpr int32_t kTextNoKeyFile = 1576;
constexpr int32_t kTextLibraryReason = 1580;

// The login failures a user meets (see failure_texts.h).
constexpr TFailureText kAuthFailureTexts[] = {
    {LIBSSH2_ERROR_AUTHENTICATION_FAILED, 1577},
    {LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED, 1578},
    {LIBSSH2_ERROR_FILE, 1579},
};

// A failure without a text of its own keeps the library's words, introduced
// as such.
QString AuthFailureText(int code, const QString& libraryText) {
    // A listed code gets its own text; otherwise the library's words are wrapped in the
    // library-reason text. An empty library text gives an empty string, leaving callers to fall
    // back.
    if (const int32_t id = FailureTextId(code, kAuthFailureTexts); id >= 0) return GetLangText(id);
    return libraryText.isEmpty() ? QString() : FillTextArguments(GetLangText(kTextLibraryReason), {libraryText});
}

// User names, passwords and key paths go to the library in the local 8-bit encoding.
QByteArray Local8(const QString& text) { return text.toLocal8Bit(); }

}  // namespace

// Records every result, success included, so that FinishAuth sees the latest one. On failure it
// sets the current text, and keeps the first failure's text, which FinishAuth prefers.
void TSSH2Client::NoteAuthError(int result) {
    authLastResult_ = result;
    if (result == 0) return;
    authCurrentError_ = AuthFailureText(result, GetLastSSHError(result));
    if (authFirstError_.isEmpty()) authFirstError_ = authCurrentError_;
}

// Picks the message in this order: the first failure, then the last result's text while a session
// exists, then the first exception's text, then fixedText. It disconnects before raising;
// RaiseSSHError throws, so this never returns.
void TSSH2Client::FinishAuth(const QString& fixedText) {
    QString text = authFirstError_;
    if (text.isEmpty() && authLastResult_ != 0 && session_ != nullptr)
        text = AuthFailureText(authLastResult_, GetLastSSHError(authLastResult_));
    if (text.isEmpty()) text = authExceptionText_;
    if (text.isEmpty()) text = fixedText;
    Disconnect();
    RaiseSSHError(text);
}

// With amTryAll configured, the server's list is ignored. Otherwise a mode is kept when its word
// appears in the list and it is configured, where authModes_ 0 counts as every mode. For example,
// list "publickey,password" with only amPassword configured gives the password bit. An empty
// intersection raises.
TAuthModes TSSH2Client::ParseAuthList(const QString& list) {
    Trace(QStringLiteral("connect: ParseAuthList: \"%1\"").arg(list));
    if (HasAuthMode(authModes_, TAuthMode::amTryAll)) return AuthModeBit(TAuthMode::amTryAll);
    TAuthModes modes = 0;
    const auto offer = [&](const char* word, std::initializer_list<TAuthMode> added) {
        if (!list.contains(QLatin1String(word))) return;
        for (TAuthMode mode : added)
            if (authModes_ == 0 || HasAuthMode(authModes_, mode)) modes |= AuthModeBit(mode);
    };
    offer("password", {TAuthMode::amPassword});
    // One server word enables both the key file and the agent.
    offer("publickey", {TAuthMode::amPublicKey, TAuthMode::amPublicKeyViaAgent});
    offer("keyboard-interactive", {TAuthMode::amKeyboardInteractive});
    if (modes == 0) RaiseSSHError(GetLangText(kTextNoUsableAuthMode));
    return modes;
}

// An ESSH2Exception inside one method ends that method only, except a cancel,
// a lost connection or a time-out, which end the whole connection attempt: a
// server that went silent would only let the next method wait as long again,
// and its silence is no refused login.
template <typename Method>
bool TSSH2Client::GuardedAuth(Method method) {
    try {
        return method();
    } catch (const ESSH2TimeOut&) {
        throw;
    } catch (const ESSH2Exception& error) {
        // A cancel or a closed socket (socket_ below 0) ends the whole attempt; any other failure
        // is recorded, only its first text kept, and counted as a refused method.
        if (CancelRaised() || socket_ < 0) throw;
        Trace(QStringLiteral("exception: ") + error.text());
        if (authExceptionText_.isEmpty()) authExceptionText_ = error.text();
        return false;
    }
}

bool TSSH2Client::UserAuthPassword() {
    Trace(QStringLiteral("connect: UserAuthPassword:"));
    return GuardedAuth([this] {
        const QByteArray user = Local8(userName_);
        const QByteArray password = Local8(password_);
        const int result = RetryStatus([&] {
            return libssh2_userauth_password_ex(session_, user.constData(), static_cast<unsigned>(user.size()),
                                                password.constData(), static_cast<unsigned>(password.size()), nullptr);
        });
        NoteAuthError(result);
        return result == 0;
    });
}

// Called by the library with abstract pointing at abstract_, which StartSession sets to this
// client. Every prompt gets the same answer: the stored password, or whatever OnKeybdInteractive
// writes into it. promptAnswered_ records that the handler was asked.
void TSSH2Client::KbdInteractiveCallback(const char*, int, const char*, int, int promptCount, const void*,
                                         void* responses, void** abstract) {
    // Without prompts or client data, the responses are left as the library gave them.
    if (promptCount < 1 || responses == nullptr || abstract == nullptr || *abstract == nullptr) return;
    auto* data = static_cast<TAbstractData*>(*abstract);
    auto* answers = static_cast<LIBSSH2_USERAUTH_KBDINT_RESPONSE*>(responses);
    try {
        TSSH2Client& client = *data->Client;
        QString answer = client.password_;
        if (client.OnKeybdInteractive) {
            client.OnKeybdInteractive(client, answer);
            client.promptAnswered_ = true;
        }
        data->ResponseText = Local8(answer);
        client.Trace(QStringLiteral("KbdInteractiveCallback: #%1").arg(promptCount));
    } catch (...) {
        // The library calls us from C: nothing may leave; the prompts get the
        // answer held so far.
    }
    for (int i = 0; i < promptCount; ++i) {
        const QByteArray& text = data->ResponseText;
        answers[i].text = nullptr;
        answers[i].length = 0;
        // An empty answer goes as a null text of length 0.
        if (text.isEmpty()) continue;
        // The library releases each answer with free().
        answers[i].text = static_cast<char*>(std::malloc(static_cast<size_t>(text.size())));
        if (answers[i].text == nullptr) continue;
        std::memcpy(answers[i].text, text.constData(), static_cast<size_t>(text.size()));
        answers[i].length = static_cast<unsigned>(text.size());
    }
}

bool TSSH2Client::UserAuthKeyboardInteractive() {
    Trace(QStringLiteral("connect: UserAuthKeyboardInteractive:"));
    return GuardedAuth([this] {
        const QByteArray user = Local8(userName_);
        // Captures nothing, so it converts to the plain function pointer the C library takes.
        const auto callback = [](const char* name, int nameLength, const char* instruction, int instructionLength,
                                 int promptCount, const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                                 LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
            KbdInteractiveCallback(name, nameLength, instruction, instructionLength, promptCount, prompts, responses,
                                   abstract);
        };
        const int result = RetryStatus([&] {
            return libssh2_userauth_keyboard_interactive_ex(session_, user.constData(),
                                                            static_cast<unsigned>(user.size()), callback);
        });
        NoteAuthError(result);
        return result == 0;
    });
}

bool TSSH2Client::UserAuthPKey(bool force) {
    Trace(QStringLiteral("connect: UserAuthPKey:"));
    // Without key paths, an unforced call makes no attempt. It only sets the no-key text when no
    // other text is held; Authenticate moves this into authFirstError_ in the next round.
    if (!force && pubKeyPath_.isEmpty() && privKeyPath_.isEmpty()) {
        if (authCurrentError_.isEmpty()) authCurrentError_ = GetLangText(kTextNoKeyFile);
        return false;
    }
    return GuardedAuth([this] {
        const QByteArray user = Local8(userName_);
        const QByteArray pub = Local8(pubKeyPath_);
        const QByteArray priv = Local8(privKeyPath_);
        const QByteArray phrase = Local8(privKeyPass_);
        const int result = RetryStatus([&] {
            // An empty public-key path or pass phrase is passed as null; the private path is
            // always passed, empty when forced without keys.
            return libssh2_userauth_publickey_fromfile_ex(session_, user.constData(), static_cast<unsigned>(user.size()),
                                                          pub.isEmpty() ? nullptr : pub.constData(), priv.constData(),
                                                          phrase.isEmpty() ? nullptr : phrase.constData());
        });
        NoteAuthError(result);
        return result == 0;
    });
}

bool TSSH2Client::UserAuthPKeyViaAgent() {
    Trace(QStringLiteral("connect: UserAuthPKeyViaAgent:"));
    // The agent handle lives outside GuardedAuth and is released once GuardedAuth returns.
    LIBSSH2_AGENT* agent = libssh2_agent_init(session_);
    if (agent == nullptr) return false;
    const bool ok = GuardedAuth([&] {
        const QByteArray user = Local8(userName_);
        int result = RetryStatus([&] { return libssh2_agent_connect(agent); });
        NoteAuthError(result);
        if (result == 0) {
            result = RetryStatus([&] { return libssh2_agent_list_identities(agent); });
            NoteAuthError(result);
        }
        bool accepted = false;
        libssh2_agent_publickey* previous = nullptr;
        // Walks the agent's identities, passing the previous one to get the next. Any nonzero
        // result from get_identity ends the walk; each rejected identity's result is noted.
        while (result == 0 && !accepted) {
            libssh2_agent_publickey* identity = nullptr;
            result = RetryStatus([&] { return libssh2_agent_get_identity(agent, &identity, previous); });
            if (result != 0) break;
            const int auth = RetryStatus([&] { return libssh2_agent_userauth(agent, user.constData(), identity); });
            NoteAuthError(auth);
            accepted = auth == 0;
            previous = identity;
        }
        // The agent is disconnected whether or not an identity was accepted.
        RetryStatus([&] { return libssh2_agent_disconnect(agent); });
        return accepted;
    });
    libssh2_agent_free(agent);
    return ok;
}

// Tries configured keys (file, then agent), then a set password, then keyboard-interactive.
// Without keys it then forces a key-file and an agent attempt; without a password it finally tries
// an empty one. For example, with neither, the order is keyboard-interactive, forced key, agent,
// empty password.
bool TSSH2Client::UserAuthTryAll() {
    Trace(QStringLiteral("connect: UserAuthTryAll:"));
    const bool keys = !pubKeyPath_.isEmpty() || !privKeyPath_.isEmpty();
    const bool pw = !password_.isEmpty();
    if (keys && (UserAuthPKey(false) || UserAuthPKeyViaAgent())) return true;
    if (pw && UserAuthPassword()) return true;
    if (UserAuthKeyboardInteractive()) return true;
    const auto clearNoise = [this] {
        authFirstError_.clear();
        authExceptionText_.clear();
    };
    // Failures of methods the user set nothing for are dropped, so that the message comes from the
    // later attempts.
    if (!keys && !pw) clearNoise();
    if (!keys) {
        if (UserAuthPKey(true) || UserAuthPKeyViaAgent()) return true;
        if (!pw) clearNoise();
    }
    if (!pw) return UserAuthPassword();
    return false;
}

// Fixed order, stopping at the first success: key file (only with a path), password (only when
// set), keyboard-interactive, agent.
bool TSSH2Client::RunAuthMethods(TAuthModes modes) {
    if (HasAuthMode(modes, TAuthMode::amTryAll)) return UserAuthTryAll();
    bool ok = false;
    if (HasAuthMode(modes, TAuthMode::amPublicKey) && (!pubKeyPath_.isEmpty() || !privKeyPath_.isEmpty()))
        ok = UserAuthPKey(false);
    if (!ok && HasAuthMode(modes, TAuthMode::amPassword) && !password_.isEmpty()) ok = UserAuthPassword();
    if (!ok && HasAuthMode(modes, TAuthMode::amKeyboardInteractive)) ok = UserAuthKeyboardInteractive();
    if (!ok && HasAuthMode(modes, TAuthMode::amPublicKeyViaAgent)) ok = UserAuthPKeyViaAgent();
    return ok;
}

void TSSH2Client::Authenticate(const char* list) {
    if (list == nullptr) {
        Disconnect();
        // RaiseSSHError throws, so a null list never reaches the loop.
        RaiseSSHError(GetLangText(kTextNoAuthList));
    }
    const QString offered = QString::fromLatin1(list);
    authCurrentError_.clear();
    authFirstError_.clear();
    authExceptionText_.clear();
    authLastResult_ = 0;
    for (int round = 0;; ++round) {
        if (round == kAuthRoundLimit) FinishAuth(GetLangText(kTextAuthTooOften));
        // From the second round on, a text set without NoteAuthError, such as the no-key text,
        // becomes the first error when none is held yet.
        if (round > 0 && authFirstError_.isEmpty()) authFirstError_ = authCurrentError_;
        const TAuthModes modes = ParseAuthList(offered);
        bool ok = RunAuthMethods(modes);
        // A method's success counts only when the library also reports the session authenticated.
        if (ok) ok = libssh2_userauth_authenticated(session_) > 0;
        if (ok) return;
        bool goOn = true;
        Trace(QStringLiteral("connect: OnAuthFailed:"));
        // goOn starts true, so without a handler, or with one that leaves it, the methods are
        // retried up to the round limit.
        if (OnAuthFailed) OnAuthFailed(*this, goOn);
        if (!goOn) {
            Trace(QStringLiteral("connect: Abort Auth!"));
            FinishAuth(GetLangText(kTextAuthGivenUp));
        }
        Trace(QStringLiteral("connect: Repeat Auth:"));
    }
}

/*
 * Drives a libssh2 session over a TCP socket from one worker thread, while Cancel may come from
 * another. Connect clears any old cancel, starts the process-wide library, opens the socket and
 * runs a non-blocking handshake. It then checks the host key with the hash manager, applies the
 * blocking mode, and authenticates before keep-alive and OnConnected. Long library calls wait in
 * WaitForSession, which ends on the per-call deadline or on cancelSignal_. Disconnect sends a
 * goodbye only when that cannot stall, then shuts the socket and frees the session. Setters store
 * a value and push it into a live session; every raised error is traced and thrown as
 * ESSH2Exception.
 */
#include "remote/ssh2_client.h"

#include <libssh2.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDebug>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "remote/failure_texts.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// libssh2_init and libssh2_exit bracket every use of the library in the
// process; the count is held by the clients that started it.
std::atomic<int32_t> libraryStarts{0};
// Keeps a count change and its libssh2_init or libssh2_exit together, so that a first start and a
// last exit cannot interleave.
std::mutex libraryLock;

// The longest single socket wait; a longer remaining time is spent in several waits, with the
// cancel and deadline checked between them.
constexpr int32_t kLongestWaitMs = 10000;
// Floor for the per-call deadline and the connect time-out, so that a time-out of 0 still gives 10
// seconds.
constexpr int32_t kShortestCallSeconds = 10;
// The SSH disconnect reason code "by application".
constexpr int kDisconnectByApplication = 11;
constexpr int32_t kTextNoAnswerWithin = 1412;
constexpr int32_t kTextPortZero = 1414;
constexpr int32_t kTextHostKeyRefused = 1415;
constexpr int32_t kTextSystemReason = 1393;

// The failures of a connect a user meets (see failure_texts.h).
constexpr TFailureText kConnectErrnoTexts[] = {
    {ECONNREFUSED, 1394}, {ETIMEDOUT, 1395}, {EHOSTUNREACH, 1396}, {ENETUNREACH, 1397},
    {EACCES, 1398},       {EPERM, 1398},     {ECONNRESET, 1399},
};
constexpr TFailureText kLookupTexts[] = {
    {EAI_NONAME, 1400}, {EAI_AGAIN, 1401}, {EAI_NODATA, 1402}, {EAI_ADDRFAMILY, 1403},
};

// A failure without a text of its own keeps the system's words, introduced
// as such in the user's language.
QString ConnectFailureText(const platform::TcpConnectResult& result) {
    // A lookup failure other than EAI_SYSTEM is looked up among the lookup texts; otherwise the
    // errno is. EACCES and EPERM share one text, and anything unlisted keeps the system's words.
    int32_t id = -1;
    if (result.lookupError != 0 && result.lookupError != EAI_SYSTEM)
        id = FailureTextId(result.lookupError, kLookupTexts);
    else if (result.errorCode != 0)
        id = FailureTextId(result.errorCode, kConnectErrnoTexts);
    if (id >= 0) return GetLangText(id);
    return FillTextArguments(GetLangText(kTextSystemReason), {result.errorText});
}

// 2 and 23 select IPv4 and IPv6; any other value leaves the family open to the lookup.
int AddressFamily(uint8_t ipVersion) {
    switch (ipVersion) {
    case 2:
        return AF_INET;
    case 23:
        return AF_INET6;
    default:
        return AF_UNSPEC;
    }
}

// Code pages other than UTF-8 that remote names may use.
const char* CodePageName(uint16_t codePage) {
    // An unlisted code page gives null, which makes EncodeString and DecodeString return empty.
    switch (codePage) {
    case 1200:
        return "UTF-16LE";
    case 1201:
        return "UTF-16BE";
    case 20127:
        return "US-ASCII";
    case 28591:
        return "ISO-8859-1";
    case 1252:
        return "windows-1252";
    case 28605:
        return "ISO-8859-15";
    default:
        return nullptr;
    }
}

// Code page 0 counts as UTF-8, so an unset code page uses UTF-8.
bool IsUtf8CodePage(uint16_t codePage) { return codePage == 65001 || codePage == 0; }

// Every error the client raises is traced, also without DebugMode.
void TraceError(const QString& text) { qDebug().noquote() << "libssh2:> SSH ERROR:" << text; }

}  // namespace

TSSH2Client::TSSH2Client() = default;

// Disconnects whatever is left, then gives back this client's library start; the last client to
// leave calls libssh2_exit.
TSSH2Client::~TSSH2Client() {
    try {
        if (connected_ || session_ != nullptr || socket_ >= 0) TSSH2Client::Disconnect();
    } catch (const ESSH2Exception&) {
        // A destructor has nobody to tell.
    }
    if (libInitialized_) {
        std::lock_guard<std::mutex> guard(libraryLock);
        if (libraryStarts.fetch_sub(1) == 1) libssh2_exit();
    }
}

void TSSH2Client::Trace(const QString& line) const {
    if (debugMode_) qDebug().noquote() << "libssh2:>" << line;
}

void TSSH2Client::RaiseSSHError(const QString& message, int32_t code) {
    // An empty message takes the library's or system's text, so the thrown exception always
    // carries the best text at hand.
    const QString text = message.isEmpty() ? GetLastSSHError(code) : message;
    TraceError(text);
    throw ESSH2Exception(text);
}

QString TSSH2Client::GetLastSSHError(int32_t E) {
    // Without a session, code 0 gives the system text for errno and any other code gives "No
    // error". With a session, the code is not used, and a non-empty library message is kept in
    // lastErrStr_.
    if (session_ == nullptr) return E == 0 ? platform::SystemErrorText(errno) : QStringLiteral("No error");
    char* message = nullptr;
    int length = 0;
    libssh2_session_last_error(session_, &message, &length, 0);
    const QString text = message != nullptr ? QString::fromLocal8Bit(message, length) : QString();
    if (!text.isEmpty()) lastErrStr_ = text;
    return text;
}

QString TSSH2Client::GetClassVersion() {
    constexpr int64_t kVersion = 202603140000;
    // Splits the number into the part above eight digits and two zero-padded four-digit groups;
    // for example, 123456789012 gives "1234.5678.9012".
    const int64_t rest = kVersion % 100000000;
    return QStringLiteral("%1.%2.%3")
        .arg(kVersion / 100000000)
        .arg(rest / 10000, 4, 10, QLatin1Char('0'))
        .arg(rest % 10000, 4, 10, QLatin1Char('0'));
}

QString TSSH2Client::Version() const { return ClassName() + QStringLiteral(" v") + GetClassVersion(); }

QString TSSH2Client::LibraryVersion() const { return QString::fromLatin1(libssh2_version(0)); }

QByteArray TSSH2Client::EncodeString(const QString& text) const {
    if (text.isEmpty()) return {};
    // Text that cannot be encoded for the configured code page comes back as empty bytes.
    if (IsUtf8CodePage(codePage_)) return text.toUtf8();
    const char* name = CodePageName(codePage_);
    if (name == nullptr) return {};
    QStringEncoder encoder(name);
    if (!encoder.isValid()) return {};
    return encoder.encode(text);
}

QString TSSH2Client::DecodeString(const QByteArray& bytes) const {
    if (bytes.isEmpty()) return {};
    // Invalid sequences become replacement characters: remote names are shown,
    // never trusted as paths.
    if (IsUtf8CodePage(codePage_)) return QString::fromUtf8(bytes);
    const char* name = CodePageName(codePage_);
    if (name == nullptr) return {};
    QStringDecoder decoder(name);
    if (!decoder.isValid()) return {};
    return decoder.decode(bytes);
}

bool TSSH2Client::Connected() const { return session_ != nullptr && socket_ >= 0 && connected_; }

void TSSH2Client::SetConnected(bool on) {
    // Only a change reaches Connect or Disconnect.
    if (on == connected_) return;
    if (on) {
        Connect();
    } else {
        Disconnect();
    }
}

void TSSH2Client::SetAuthModes(TAuthModes modes) {
    // amTryAll replaces every other bit, so that ParseAuthList and RunAuthMethods see only it.
    authModes_ = HasAuthMode(modes, TAuthMode::amTryAll) ? AuthModeBit(TAuthMode::amTryAll) : modes;
}

int32_t TSSH2Client::LimitedSeconds(int32_t seconds) {
    // Negative values become 0, 1 to 9 become 10, and 0 or 10 and above stay; for example, 5 gives
    // 10.
    if (seconds < 0) return 0;
    if (seconds >= 1 && seconds <= 9) return 10;
    return seconds;
}

// While a session exists but is not yet connected, the setters reapply even unchanged values, so
// that values set before the session reach it.
bool TSSH2Client::SessionAwaitsSetting() const { return session_ != nullptr && !connected_; }

void TSSH2Client::SetBlockingMode(bool on) {
    if (on == blockingMode_ && !SessionAwaitsSetting()) return;
    blockingMode_ = on;
    if (session_ != nullptr) ApplyBlockingMode();
}

void TSSH2Client::ApplyBlockingMode() {
    const int wanted = blockingMode_ ? 1 : 0;
    if (libssh2_session_get_blocking(session_) == wanted) return;
    libssh2_session_set_blocking(session_, wanted);
    // A mode that did not take is only traced; the session runs on in the mode it has.
    if (libssh2_session_get_blocking(session_) != wanted)
        Trace(QStringLiteral("warning: failed call libssh2_session_set_blocking."));
}

void TSSH2Client::SetKeepAlive(bool on) {
    if (on == keepAlive_ && !SessionAwaitsSetting()) return;
    keepAlive_ = on;
    // On a live session this also sends a keep-alive at once, with the limited time-out as
    // interval.
    if (session_ != nullptr) ApplyKeepAlive(on, LimitedSeconds(timeOut_));
}

void TSSH2Client::SetKeepAliveTimeOut(int32_t seconds) {
    seconds = LimitedSeconds(seconds);
    if (seconds == keepAliveTimeOut_ && !SessionAwaitsSetting()) return;
    keepAliveTimeOut_ = seconds;
    if (session_ != nullptr) libssh2_keepalive_config(session_, keepAlive_ ? 1 : 0, static_cast<unsigned>(seconds));
}

void TSSH2Client::SetTimeOut(int32_t seconds) {
    seconds = LimitedSeconds(seconds);
    if (seconds == timeOut_ && !SessionAwaitsSetting()) return;
    timeOut_ = seconds;
    // The library counts milliseconds; its limit matters in blocking mode only.
    if (session_ != nullptr) libssh2_session_set_timeout(session_, static_cast<long>(seconds) * 1000);
}

void TSSH2Client::ApplyKeepAlive(bool wantReply, int32_t interval) {
    libssh2_keepalive_config(session_, wantReply ? 1 : 0, static_cast<unsigned>(interval));
    int nextSeconds = 0;
    // The library's seconds-to-next value is not used.
    RetryStatus([&] { return libssh2_keepalive_send(session_, &nextSeconds); });
}

void TSSH2Client::Cancel(bool ADisconnect) {
    // ADisconnect marks the whole attempt over, so that ClearCancelRequest at the next Connect
    // keeps the cancel; only LiftCancel removes it.
    if (ADisconnect) attemptOver_.store(true);
    canceled_.store(true);
    cancelSignal_.Raise();
}

int TSSH2Client::LastErrno() const { return session_ != nullptr ? libssh2_session_last_errno(session_) : 0; }

void TSSH2Client::ClearCancelRequest() {
    // A cancel that ends the attempt is never cleared here.
    if (attemptOver_.load()) return;
    canceled_.store(false);
    cancelSignal_.Clear();
    // An end of the attempt that came meanwhile stays.
    if (attemptOver_.load()) {
        canceled_.store(true);
        cancelSignal_.Raise();
    }
}

void TSSH2Client::LiftCancel() {
    attemptOver_.store(false);
    canceled_.store(false);
    cancelSignal_.Clear();
}

int32_t TSSH2Client::CallSeconds() const {
    const int32_t seconds = timeOut_ < kShortestCallSeconds ? kShortestCallSeconds : timeOut_;
    // For example, time-out 0 gives 10 seconds, and time-out 30 with cleanupSeconds_ 5 gives 5.
    return cleanupSeconds_ > 0 && cleanupSeconds_ < seconds ? cleanupSeconds_ : seconds;
}

TSSH2Client::Deadline TSSH2Client::CallDeadline() const {
    return std::chrono::steady_clock::now() + std::chrono::seconds(CallSeconds());
}

void TSSH2Client::WaitForSession(Deadline deadline) {
    // Cancel is checked before every wait, so a cancelled attempt never starts another.
    if (CancelRaised()) RaiseSSHError(GetLangText(kTextCancelled));
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
        const QString text = FillTextArguments(GetLangText(kTextNoAnswerWithin), {QString::number(CallSeconds())});
        TraceError(text);
        // A time-out is its own exception type, which GuardedAuth passes on so that no further
        // login method waits again.
        throw ESSH2TimeOut(text);
    }
    uint32_t directions = 0;
    const int blocked = libssh2_session_block_directions(session_);
    if (blocked & LIBSSH2_SESSION_BLOCK_INBOUND) directions |= platform::kWaitInbound;
    if (blocked & LIBSSH2_SESSION_BLOCK_OUTBOUND) directions |= platform::kWaitOutbound;
    // Without a blocked direction from the library, it waits for incoming data.
    if (directions == 0) directions = platform::kWaitInbound;
    // For example, 25 seconds left gives a 10-second wait; the caller retries and comes back for
    // the rest.
    const int32_t waitMs = left < kLongestWaitMs ? static_cast<int32_t>(left) : kLongestWaitMs;
    Trace(QStringLiteral("waitsocket(%1):").arg(waitMs / 1000));
    QString error;
    const platform::SocketWait result = platform::WaitSocket(socket_, directions, cancelSignal_, waitMs, &error);
    if (result == platform::SocketWait::Cancelled) RaiseSSHError(GetLangText(kTextCancelled));
    // A wait that merely ends returns, so the caller repeats the library call.
    if (result == platform::SocketWait::Failed) RaiseSSHError(error);
}

void TSSH2Client::StartLibrary() {
    if (libInitialized_) return;
    std::lock_guard<std::mutex> guard(libraryLock);
    // Only the first start in the process initialises the library. A failed init undoes the count
    // and throws before libInitialized_ is set, so the destructor does not count it down.
    if (libraryStarts.fetch_add(1) == 0 && libssh2_init(0) != 0) {
        libraryStarts.fetch_sub(1);
        RaiseSSHError(QStringLiteral("Error initializing libssh2."));
    }
    libInitialized_ = true;
}

void TSSH2Client::OpenSocket() {
    Trace(QStringLiteral("connect: CreateSocket:"));
    // Port 0 is refused before any lookup or connect.
    if (port_ == 0) RaiseSSHError(GetLangText(kTextPortZero));
    platform::TcpConnectRequest request;
    request.host = host_;
    request.port = port_;
    request.family = AddressFamily(ipVersion_);
    request.bufferBytes = sockBufLen_;
    request.keepAlive = keepAlive_;
    request.timeoutMs = (timeOut_ < kShortestCallSeconds ? kShortestCallSeconds : timeOut_) * 1000;
    Trace(QStringLiteral("connect: ConnectSocket:"));
    const platform::TcpConnectResult result = platform::ConnectTcp(request, cancelSignal_);
    if (result.cancelled) RaiseSSHError(GetLangText(kTextCancelled));
    if (result.fd < 0) {
        // The text is kept in lastErrStr_ as well as raised.
        lastErrStr_ = ConnectFailureText(result);
        RaiseSSHError(lastErrStr_);
    }
    socket_ = result.fd;
}

void TSSH2Client::StartSession() {
    // A session left from an earlier attempt is freed before a new one is made.
    if (session_ != nullptr) {
        libssh2_session_free(session_);
        session_ = nullptr;
    }
    // abstract_ is handed to the library as the session's abstract pointer; KbdInteractiveCallback
    // finds this client through it.
    abstract_ = TAbstractData{this, {}};
    session_ = libssh2_session_init_ex(nullptr, nullptr, nullptr, &abstract_);
    if (session_ == nullptr) RaiseSSHError(QString(), 0);
    // The handshake waits in our own loop, so that silence and Cancel end it.
    libssh2_session_set_blocking(session_, 0);
    libssh2_session_set_timeout(session_, static_cast<long>(timeOut_) * 1000);
    const QByteArray banner = EncodeString(clientBanner_);
    RetryStatus([&] { return libssh2_banner_set(session_, banner.constData()); });
    // With compression on, zlib is preferred in both directions with none as fallback; a refused
    // preference is only traced.
    if (compression_) {
        RetryStatus([&] { return libssh2_session_flag(session_, LIBSSH2_FLAG_COMPRESS, 1); });
        if (RetryStatus([&] { return libssh2_session_method_pref(session_, LIBSSH2_METHOD_COMP_CS, "zlib,none"); }) != 0)
            Trace(QStringLiteral("Error setting comp_cs: ") + GetLastSSHError(0));
        if (RetryStatus([&] { return libssh2_session_method_pref(session_, LIBSSH2_METHOD_COMP_SC, "zlib,none"); }) != 0)
            Trace(QStringLiteral("Error setting comp_sc: ") + GetLastSSHError(0));
    }
    // A failed handshake raises with the library's own last message.
    if (RetryStatus([&] { return libssh2_session_handshake(session_, socket_); }) != 0) RaiseSSHError(QString(), 0);
}

bool TSSH2Client::CheckHostKey() {
    // Without a hash manager every host key is accepted.
    if (hashMgr_ == nullptr) return true;
    Trace(QStringLiteral("connect: HashMgr.GetHashMode:"));
    const uint8_t mode = hashMgr_->GetHashMode();
    int type = 0;
    int length = 0;
    // An unknown hash mode leaves the hash empty, and it is compared as such.
    if (mode == kHostKeyHashMd5) type = LIBSSH2_HOSTKEY_HASH_MD5, length = 16;
    if (mode == kHostKeyHashSha1) type = LIBSSH2_HOSTKEY_HASH_SHA1, length = 20;
    if (mode == kHostKeyHashSha256) type = LIBSSH2_HOSTKEY_HASH_SHA256, length = 32;
    hostKeyHash_.clear();
    if (type != 0) {
        const char* hash = libssh2_hostkey_hash(session_, type);
        if (hash != nullptr) hostKeyHash_ = QByteArray(hash, length);
    }
    const std::optional<QByteArray> stored = hashMgr_->GetFingerprint(host_, port_);
    std::optional<TFingerprintState> state;
    if (!stored) state = TFingerprintState::fsNew;
    else if (!hashMgr_->CompareFingerprints(hostKeyHash_, *stored)) state = TFingerprintState::fsChanged;
    // A stored fingerprint that matches connects without asking.
    if (!state) return true;
    Trace(QStringLiteral("connect: HandleFingerprint:"));
    // Without a handler, or one that leaves chaIgnore, the key is accepted for this connection but
    // not stored; only chaCancel refuses.
    TConnectHashAction action = TConnectHashAction::chaIgnore;
    if (OnFingerprint) OnFingerprint(*this, *state, action);
    if (action == TConnectHashAction::chaSave) hashMgr_->StoreFingerprint(host_, port_, hostKeyHash_);
    return action != TConnectHashAction::chaCancel;
}

void TSSH2Client::Connect() {
    if (Connected()) return;
    ClearCancelRequest();
    Trace(QStringLiteral("connect: Start:"));
    StartLibrary();
    CloseSocket();
    OpenSocket();
    StartSession();
    // A refused key does not throw: the session is closed, the reason is left in lastErrStr_, and
    // Connected() stays false.
    if (!CheckHostKey()) {
        Disconnect();
        lastErrStr_ = GetLangText(kTextHostKeyRefused);
        return;
    }
    connected_ = false;
    // Switches from the non-blocking handshake to the configured mode before the login calls.
    ApplyBlockingMode();
    const QByteArray user = userName_.toLocal8Bit();
    const char* list = RetryHandle([&] {
        return libssh2_userauth_list(session_, user.constData(), static_cast<unsigned>(user.size()));
    });
    // A session the server already counts as authenticated skips Authenticate, whose null-list
    // check would otherwise refuse.
    if (libssh2_userauth_authenticated(session_) <= 0) Authenticate(list);
    connected_ = true;
    Trace(QStringLiteral("connect: Try Connected!"));
    ApplyKeepAlive(keepAlive_, LimitedSeconds(timeOut_));
    Trace(QStringLiteral("connect: Done!"));
    if (OnConnected) OnConnected(*this);
}

void TSSH2Client::AbandonConnection() {
    // Shutting the socket ends pending and later I/O at once, while the descriptor stays open
    // until CloseSocket.
    if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

void TSSH2Client::CloseSocket() {
    if (socket_ < 0) return;
    close(socket_);
    socket_ = -1;
}

// Can be called repeatedly: without a session it only clears the flag and closes any socket.
void TSSH2Client::Disconnect() {
    if (session_ != nullptr) {
        try {
            // After a cancel or a broken connection a goodbye could only wait.
            if (!CancelRaised() && socket_ >= 0) {
                const QByteArray description =
                    (clientBanner_ + QStringLiteral(": ") + Version() + QStringLiteral(" going to shutdown. Bye."))
                        .toLocal8Bit();
                RetryStatus([&] {
                    return libssh2_session_disconnect_ex(session_, kDisconnectByApplication, description.constData(), "");
                });
            }
        } catch (const ESSH2Exception&) {
            // The session is freed below all the same.
        }
        // Freeing must not wait on a peer that no longer answers.
        AbandonConnection();
        // Non-blocking on the shut socket, so each free returns at once; the attempts are bounded
        // by kLibssh2FreeAttempts.
        libssh2_session_set_blocking(session_, 0);
        // On a shut socket nothing can block; the bound only guards the library.
        for (int attempt = 0; attempt < kLibssh2FreeAttempts && libssh2_session_free(session_) == LIBSSH2_ERROR_EAGAIN;
             ++attempt) {
        }
        session_ = nullptr;
    }
    connected_ = false;
    CloseSocket();
}

QString TSSH2Client::GetSessionMethodsStr() {
    if (session_ == nullptr) return {};
    // A method the library does not report shows as empty; COMP lists client-to-server, then
    // server-to-client.
    const auto method = [this](int type) {
        const char* text = libssh2_session_methods(session_, type);
        return text != nullptr ? QString::fromLatin1(text) : QString();
    };
    return QStringLiteral("KEX: %1, CRYPT: %2, MAC: %3, COMP: %4, LANG: %5")
        .arg(method(LIBSSH2_METHOD_KEX), method(LIBSSH2_METHOD_CRYPT_CS), method(LIBSSH2_METHOD_MAC_CS),
             method(LIBSSH2_METHOD_COMP_CS) + QLatin1Char(' ') + method(LIBSSH2_METHOD_COMP_SC),
             method(LIBSSH2_METHOD_LANG_CS));
}

/*
 * Keeps the web sessions behind the session cookie. Each id is 32 lowercase hex characters drawn
 * from 16 random bytes, the cookie parser accepts only that form, and a table maps each live id to
 * the time it was last used. Touch renews a presented id that is still inside kWebSessionLifeMs or
 * opens a new one, Sweep ends ids idle longer than that, and EndAll ends every id. Each of them
 * reports starts and ends to the registrar only after releasing lock_.
 */
#include "remote/web_sessions.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "ui_kit/services/web_services.h"

namespace {

constexpr std::string_view kCookieName = "VELTARO";
constexpr int kIdBytes = 16;

// Only exactly 32 lowercase hex characters pass, the form NewWebSessionId produces, so an
// uppercase or shortened value counts as no cookie.
bool IsSessionIdForm(std::string_view value) {
    if (value.size() != 2 * kIdBytes) return false;
    for (char c : value)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

QString NewWebSessionId() {
    unsigned char bytes[kIdBytes];
    // Without random bytes no id is issued at all: the failure leaves as an exception.
    if (RAND_bytes(bytes, kIdBytes) != 1) throw std::runtime_error("no random bytes for a session id");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), kIdBytes).toHex());
}

// Reads pairs separated by ';' and trimmed of spaces and tabs. A pair with the cookie name but a
// malformed value is skipped and the search goes on, so in "x=1; <name>=bad; <name>=<32 hex>" the
// third pair is returned. An empty header, or one where no pair qualifies, gives nothing.
std::optional<QString> SessionCookieOf(std::string_view header) {
    while (!header.empty()) {
        const size_t end = header.find(';');
        const std::string_view pair = TrimBlanks(header.substr(0, end));
        // With no ';' left this pair was the last one, and emptying header ends the loop.
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos || TrimBlanks(pair.substr(0, eq)) != kCookieName) continue;
        const std::string_view value = TrimBlanks(pair.substr(eq + 1));
        if (IsSessionIdForm(value)) return QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
    }
    return std::nullopt;
}

std::string SessionCookieHeader(const QString& id) {
    // Path=/ sends the cookie with every path, HttpOnly keeps it from page scripts, and
    // SameSite=Strict keeps browsers from sending it on requests started by another site.
    return std::string(kCookieName) + "=" + id.toStdString() + "; Path=/; HttpOnly; SameSite=Strict";
}

TWebSessionTable::TWebSessionTable(WebServices& registrar, std::function<int64_t()> nowMs)
    : registrar_(registrar), nowMs_(std::move(nowMs)) {}

TWebSessionTable::Visit TWebSessionTable::Touch(const std::optional<QString>& presentedId,
                                                 const QString& remoteHost) {
    Visit visit;
    std::optional<QString> expired;
    {
        std::lock_guard guard(lock_);
        const int64_t now = nowMs_();
        if (presentedId) {
            const auto it = lastUse_.find(*presentedId);
            // A session lives while now minus its last use is at most kWebSessionLifeMs: used at
            // t, it is still renewed at t + kWebSessionLifeMs and replaced one millisecond later.
            if (it != lastUse_.end() && now - it.value() <= kWebSessionLifeMs) {
                it.value() = now;
                visit.id = *presentedId;
                visit.presented = true;
                return visit;
            }
            // Its life is over though no sweep has seen it yet: it ends
            // here, so that its place is free for the session that follows.
            if (it != lastUse_.end()) {
                expired = it.key();
                lastUse_.erase(it);
            }
        }
        // Reached with no id, an unknown id or an expired one; the presented value is never
        // reused, and a fresh id is issued.
        visit.id = NewWebSessionId();
        visit.opened = true;
        lastUse_[visit.id] = now;
    }
    // The expired session's end is reported before the new session's start, and both happen after
    // the lock is released.
    if (expired) registrar_.webiSessionEnd(*expired);
    registrar_.webiSessionStart(remoteHost, visit.id);
    return visit;
}

void TWebSessionTable::Sweep() {
    std::vector<QString> ended;
    {
        std::lock_guard guard(lock_);
        const int64_t now = nowMs_();
        for (auto it = lastUse_.begin(); it != lastUse_.end();) {
            // The same limit as Touch: only strictly more than the life ends a session.
            if (now - it.value() > kWebSessionLifeMs) {
                ended.push_back(it.key());
                it = lastUse_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Ends are reported outside the lock, after every expired id has left the table.
    for (const QString& id : ended) registrar_.webiSessionEnd(id);
}

void TWebSessionTable::EndAll() {
    std::vector<QString> ended;
    {
        std::lock_guard guard(lock_);
        for (auto it = lastUse_.cbegin(); it != lastUse_.cend(); ++it) ended.push_back(it.key());
        lastUse_.clear();
    }
    for (const QString& id : ended) registrar_.webiSessionEnd(id);
}

int32_t TWebSessionTable::Count() const {
    std::lock_guard guard(lock_);
    return static_cast<int32_t>(lastUse_.size());
}

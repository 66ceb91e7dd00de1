/*
 * Serves the web page's static files and builds its HTML error pages. WebGetFile turns the decoded
 * request path into a plain file name, with "/" meaning index.html, and finds that file in the web
 * folder without regard to case. It reads the file once, has TMD5Check compare the bytes with the
 * built-in digest list, and then picks the content type, cache policy and content encoding. A name
 * that is refused or not found becomes a 404 page, and a file with a failed digest becomes a 403
 * page; both are built by HtmlPage with the names escaped.
 */
#include "remote/web_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "remote/web_encoding.h"
#include "remote/web_file_digests.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

const char* const kLongCache = "public,max-age=31536000,immutable";
const char* const kNoCache = "no-cache";
const char* const kHtmlType = "text/html; charset=utf-8";
constexpr int32_t kUnknownHostText = 1655;  // "The web display does not answer to the name \"%s\"."
constexpr int32_t kAnswersAtText = 1656;    // "It answers at this address:"

// The type is chosen by the lowercased suffix, so "APP.JS" gives JavaScript; any other suffix, or
// none, falls back to HTML.
std::string ContentTypeFor(const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("css")) return "text/css; charset=utf-8";
    if (ext == QLatin1String("js")) return "application/javascript; charset=utf-8";
    if (ext == QLatin1String("ico")) return "image/x-icon";
    if (ext == QLatin1String("svg")) return "image/svg+xml; charset=utf-8";
    return kHtmlType;
}

// Only a plain name directly in the web folder can be a web file; anything
// that could climb out of it or name another folder is refused before the
// disk is touched.
bool IsPlainFileName(const QString& name) {
    if (name.isEmpty()) return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0)) return false;
    // This also refuses harmless names such as "a..b"; the "%2e" test, in any case, catches an
    // escaped dot left in the name.
    return !name.contains(QLatin1String("..")) && !name.contains(QLatin1String("%2e"), Qt::CaseInsensitive);
}

// The web folder's file whose name equals name without regard to case.
QString FindWebFile(const QString& docsFolder, const QString& name) {
    // Only regular files are listed, so a subfolder never matches; if names differ only in case,
    // the first in the listing wins.
    const QStringList files = QDir(docsFolder).entryList(QDir::Files);
    for (const QString& f : files)
        if (f.compare(name, Qt::CaseInsensitive) == 0) return docsFolder + QLatin1Char('/') + f;
    return QString();
}

TWebAnswer HtmlPage(int status, const QString& html, const char* cacheControl) {
    TWebAnswer answer;
    answer.status = status;
    answer.contentType = kHtmlType;
    answer.cacheControl = cacheControl;
    answer.body = html.toUtf8();
    return answer;
}

}  // namespace

QString TMD5Check::Md5Hex(const QByteArray& content) {
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

bool TMD5Check::CheckMD5(const QString& fileName, const QByteArray& content) const {
    // Only the name part is compared, so a full path matches by its file name, and the first
    // listed entry with that name decides; an unlisted name fails.
    const QString name = QFileInfo(fileName).fileName();
    for (const TWebFileDigest& listed : kWebFileDigests) {
        if (name.compare(QLatin1String(listed.name), Qt::CaseInsensitive) != 0) continue;
        return Md5Hex(content) == QLatin1String(listed.md5);
    }
    return false;
}

TWebAnswer WebGetFile(const std::string& documentPath, std::string_view acceptEncoding, const QString& docsFolder,
                      const TMD5Check* md5) {
    QString path = QString::fromUtf8(documentPath.data(), static_cast<qsizetype>(documentPath.size()));
    if (path == QLatin1String("/")) path = QStringLiteral("/index.html");
    // Only one leading slash is cut, so "/app.js" gives "app.js", while "/sub/app.js" keeps a
    // slash and is refused by IsPlainFileName.
    const QString name = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    const QString fullPath = IsPlainFileName(name) ? FindWebFile(docsFolder, name) : QString();
    QFile file(fullPath);
    // A refused name and a missing file both give the 404 page, which names the path after the "/"
    // mapping.
    if (fullPath.isEmpty() || !file.open(QIODevice::ReadOnly)) return WebNotFoundPage(path);
    const QByteArray content = file.readAll();
    file.close();
    // The digest is checked on the very bytes that are sent; a null md5 refuses every file with
    // 403.
    if (md5 == nullptr || !md5->CheckMD5(fullPath, content)) return WebChecksumPage(QFileInfo(fullPath).fileName());

    TWebAnswer answer;
    answer.contentType = ContentTypeFor(fullPath);
    // index.html is revalidated on each load, while every other file may be cached for a year
    // (31536000 seconds) as immutable.
    answer.cacheControl = name.compare(QLatin1String("index.html"), Qt::CaseInsensitive) == 0 ? kNoCache : kLongCache;
    // The encoding is chosen from the body size and the Accept-Encoding value; its name goes into
    // the header and the body is encoded to match.
    const int32_t encoding = SelectContentEncoding(content.size(), acceptEncoding);
    answer.contentEncoding = ContentEncodingName(encoding);
    answer.body = EncodeBody(content, encoding);
    return answer;
}

TWebAnswer WebChecksumPage(const QString& fileName) {
    return HtmlPage(403,
                    QStringLiteral("<h2>Verify the integrity of ") + fileName.toHtmlEscaped() +
                        QStringLiteral(" on this server </h2></br></br>"),
                    kNoCache);
}

TWebAnswer WebNotFoundPage(const QString& requestPath) {
    return HtmlPage(404,
                    QStringLiteral("<h2>Could not find ") + requestPath.toHtmlEscaped() +
                        QStringLiteral(" on this server</h2>"),
                    kNoCache);
}

TWebAnswer WebNoSessionPage(int32_t language, int32_t clientLimit) {
    // The empty cache policy makes the server's Fill add no Cache-Control header.
    TWebAnswer answer = HtmlPage(403,
                                 QStringLiteral("  <!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                                                "<title>Veltaro webinterface 1.2</title></head><body>"
                                                "<div align=\"center\">") +
                                     TooManyClientsText(language, clientLimit) +
                                     QStringLiteral("</align></body></html>"),
                                 "");
    return answer;
}

TWebAnswer WebUnknownHostPage(int32_t language, std::string_view host, const QString& address) {
    // The asked host comes from the client, so it is escaped before it goes into the heading.
    const QString asked = QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())).toHtmlEscaped();
    const QString heading = WithTextArgument(GetLangTextFor(kUnknownHostText, language), asked);
    const QString escaped = address.toHtmlEscaped();
    const QString link =
        QStringLiteral("<a href=\"") + escaped + QStringLiteral("\">") + escaped + QStringLiteral("</a>");
    const QString html = QStringLiteral("<!DOCTYPE html><html lang=\"") +
                         (language == kLangGerman ? QStringLiteral("de") : QStringLiteral("en")) +
                         QStringLiteral("\"><head><meta charset=\"utf-8\"><title>Veltaro</title></head><body>"
                                        "<h2>") +
                         heading + QStringLiteral("</h2><p>") + GetLangTextFor(kAnswersAtText, language) +
                         QStringLiteral("</p><p>") + link + QStringLiteral("</p></body></html>");
    // The page is sent with status 421 and no-store, so it is not kept in any cache.
    return HtmlPage(421, html, "no-store");
}

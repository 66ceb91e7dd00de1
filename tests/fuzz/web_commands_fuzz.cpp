// What the web server reads of a request itself (the HTTP library has parsed
// it): the command word of a POST's path, the file name of a GET's path, the
// Accept-Encoding header and the session cookie. The first byte sets the
// program's state (bits 0-2 the measuring status, bits 3-4 the calibration
// wizard open and remotely controlled, bits 5-7 the correction wizard open,
// remotely controlled and with its remote box ticked); the rest is the path,
// the Accept-Encoding and the Cookie header, one per line.
#include <QDir>

#include <vector>

#include "remote/web_commands.h"
#include "remote/web_encoding.h"
#include "remote/web_files.h"
#include "remote/web_sessions.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/remote/web_test_support.h"
#include "ui_kit/services/web_services.h"

namespace {

constexpr platform::WindowHandle kMain = 11;
constexpr platform::WindowHandle kCal = 22;
constexpr platform::WindowHandle kKor = 33;

TWebSnapshot SnapshotOf(uint8_t control) {
    TWebSnapshot s;
    for (int i = 0; i < 8; ++i) {
        s.feldWert[i] = QStringLiteral("%1.5;dB").arg(90 + i);
        s.feldLabel[i] = QStringLiteral("LAeq %1").arg(i);
        s.statusWert[i] = i;
    }
    s.statusMessung = control & 7;
    s.kalStatus = 4;
    s.mainWindow = kMain;
    s.eventName = QStringLiteral("Open Air \u00c4");
    s.cal = {(control & 8) != 0, (control & 16) != 0, kCal, 3.5, 94.2, 12, 1, QStringLiteral("warning")};
    s.kor = {(control & 32) != 0, (control & 64) != 0, (control & 128) != 0, kKor, QStringLiteral("1;2;3")};
    s.calLog = {true, 93.96, 0.25};
    return s;
}

struct Post {
    platform::WindowHandle window;
    uintptr_t code;
    intptr_t argument;
};

QByteArray Decoded(const TWebAnswer& answer) {
    if (answer.contentEncoding.empty()) return answer.body;
    fuzz::Require(answer.contentEncoding == "gzip" || answer.contentEncoding == "deflate", "an unknown encoding");
    return InflateBody(answer.body);
}

void CheckEncoding(const TWebAnswer& answer, const QByteArray& plain, std::string_view acceptEncoding) {
    fuzz::Require(Decoded(answer) == plain, "the sent body does not decode to the answer");
    if (plain.size() <= 200 || acceptEncoding.find("gzip") != std::string_view::npos) return;
    fuzz::Require(answer.contentEncoding != "gzip", "gzip sent to a client that did not accept it");
}

// A client that may not act reads the same answer and moves nothing; one that
// may posts only to the snapshot's windows, a level only within two digits.
void CheckCommand(const QString& path, const TWebSnapshot& s, std::string_view acceptEncoding) {
    TWebCommandActions refused;
    refused.post = [](platform::WindowHandle, uintptr_t, intptr_t) { fuzz::Finding("a reading client acted"); };
    refused.resetFindPeak = [] { fuzz::Finding("a reading client reset the maxima"); };
    std::vector<Post> posts;
    TWebCommandActions allowed;
    allowed.post = [&posts](platform::WindowHandle w, uintptr_t code, intptr_t argument) {
        posts.push_back({w, code, argument});
    };
    allowed.resetFindPeak = [] {};

    const QString word = CommandWord(path);
    fuzz::Require(path.endsWith(word), "the command word is not the end of the path");
    const QString reading = WebCommandText(path, s, false, refused);
    fuzz::Require(!reading.isEmpty(), "an empty command answer");
    fuzz::Require(WebCommandText(path, s, true, allowed) == reading, "acting changed the answer");
    for (const Post& post : posts) {
        fuzz::Require(post.window == kMain || post.window == kCal || post.window == kKor, "a post to a made-up window");
        fuzz::Require(post.argument >= -99 && post.argument <= 99, "a posted argument out of range");
    }
    CheckEncoding(WebPostCommand(path, acceptEncoding, s, false, refused), reading.toUtf8(), acceptEncoding);
}

// Only a plain name of a web file is served, exactly as it lies in the folder.
void CheckFile(const QByteArray& path, std::string_view acceptEncoding, const TMD5Check& md5) {
    const QString folder = QStringLiteral(VELTARO_FUZZ_WEB_DOCS);
    const TWebAnswer answer = WebGetFile(path.toStdString(), acceptEncoding, folder, &md5);
    if (answer.status != 200) {
        fuzz::Require(answer.status == 403 || answer.status == 404, "a refused file with an odd status");
        fuzz::Require(!answer.body.contains("<script"), "a refusal page that echoes markup");
        return;
    }
    QString name = QString::fromUtf8(path);
    if (name == QLatin1String("/")) name = QStringLiteral("index.html");
    if (name.startsWith(QLatin1Char('/'))) name = name.mid(1);
    fuzz::Require(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1String("..")), "a path left the folder");
    const QStringList match = QDir(folder).entryList({name}, QDir::Files);
    fuzz::Require(match.size() == 1, "a served file that is not in the folder");
    const QByteArray content = fuzz::ReadFile(folder + QLatin1Char('/') + match.first());
    CheckEncoding(answer, content, acceptEncoding);
}

class Registrar : public WebServices {
public:
    void StartWebServer() override {}
    void StopWebServer() override {}
    bool WebServerActive() override { return true; }
    bool webiSessionStart(const QString&, const QString&) override { return true; }
    void webiSessionEnd(const QString&) override {}
};

// A cookie is read only in the form of a session id, and an id the table did
// not hand out is never adopted: it opens a session of its own.
void CheckCookie(const QByteArray& header) {
    const std::optional<QString> id = SessionCookieOf(std::string_view(header.constData(), header.size()));
    if (id) {
        fuzz::Require(id->size() == 32 && header.contains(id->toLatin1()), "a cookie value not of the header");
        fuzz::Require(SessionCookieOf(SessionCookieHeader(*id)) == id, "a set cookie does not read back");
    }
    Registrar registrar;
    int64_t now = 0;
    TWebSessionTable table(registrar, [&now] { return now; });
    const TWebSessionTable::Visit first = table.Touch(std::nullopt, QStringLiteral("127.0.0.1"));
    const TWebSessionTable::Visit visit = table.Touch(id, QStringLiteral("127.0.0.2"));
    if (id == first.id) {
        fuzz::Require(visit.presented && table.Count() == 1, "a live session was not found");
        return;
    }
    fuzz::Require(visit.opened && visit.id != id && table.Count() == 2, "a foreign id was adopted");
    fuzz::Require(table.Touch(first.id, QString()).presented, "a foreign id ended another session");
}

}  // namespace

static int TestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const TMD5Check md5;
    const QList<QByteArray> lines = fuzz::Bytes(data + 1, size - 1).split('\n');
    const QByteArray path = lines.value(0);
    const QByteArray acceptEncoding = lines.value(1);
    const std::string_view accept(acceptEncoding.constData(), static_cast<size_t>(acceptEncoding.size()));
    CheckCommand(QString::fromUtf8(path), SnapshotOf(data[0]), accept);
    CheckFile(path, accept, md5);
    CheckCookie(lines.value(2));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::WithinASecond(size, [&] { return TestOneInput(data, size); });
}

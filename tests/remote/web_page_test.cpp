#include <httplib.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <chrono>
#include <thread>

#include "remote/chromium_pipe.h"
#include "remote/web_server_fixture.h"
#include "remote/web_tls.h"
#include "store/password_encryption.h"
#include "support/screenshot_path.h"

namespace {

constexpr platform::WindowHandle kCalWindow = 77;

class WebPage : public WebServerFixture {
protected:
    void StartOnRealClock() {
        MakeServer();
        TWebServerConfig config;
        config.docsFolder = QStringLiteral(VELTARO_BINARY_DIR "/htmlDocs");
        config.tlsPort = tlsPort;
        TWebServerHooks hooks;
        hooks.settings = [this] { return settings; };
        TWebCommandActions actions;
        actions.post = [this](platform::WindowHandle w, uintptr_t code, intptr_t arg) {
            std::lock_guard guard(postLock);
            posts.push_back({w, code, arg});
        };
        server = std::make_unique<TWebServer>(*ips, board, actions, hooks, config);
        server->StartWebServer();
        ASSERT_TRUE(server->WebServerActive());
    }

    // Snapshot 0 ends in ".0" everywhere; every later one in 1 to 9, so a
    // page showing any of them is told apart from one stuck on the first.
    static TWebSnapshot Levels(int n) {
        TWebSnapshot s;
        const int decimal = n == 0 ? 0 : 1 + (n - 1) % 9;
        for (int i = 0; i < 8; ++i) {
            s.feldWert[i] = QStringLiteral("%1.%2;dB").arg(90 + i).arg(decimal);
            s.feldLabel[i] = QStringLiteral("LAeq %1").arg(i);
            s.statusWert[i] = n;
            s.statusLabel[i] = 1;
            s.statusColor[i] = i % 6;
        }
        s.statusMessung = 2;
        s.blocks = n;
        s.eventName = QStringLiteral("Festival <Main Stage>");
        return s;
    }

    int CalNextPosts() {
        int n = 0;
        for (const Post& p : Posts()) n += p.code == 267 && p.window == kCalWindow ? 1 : 0;
        return n;
    }

    // The last digits of the eight level fields in a page's DOM.
    static QString FieldDecimals(const QByteArray& dom) {
        QStringList decimals;
        QRegularExpressionMatchIterator it =
            QRegularExpression(QStringLiteral("<span class=\"value\"[^>]*>9\\d\\.(\\d)</span><span class=\"unit\"[^>]*>dB</span>"))
                .globalMatch(QString::fromUtf8(dom));
        while (it.hasNext()) decimals << it.next().captured(1);
        return decimals.join(QString());
    }

    // What a browser showed of the page once it had come up.
    struct ShownPage {
        bool valuesChanged = false;  // the page came up and showed a value published after it loaded
        QByteArray dom;
        QImage screenshot;
    };

    // Opens url in a browser window of 1000 x 700 and waits, while the
    // snapshot keeps changing, until the page has filled every field and the
    // event name and a field shows a value published after the page loaded;
    // then takes the page's DOM and a screenshot. The wait ends on that
    // event, however slowly a busy machine brings the browser up; its limit
    // only ends a page that never shows one.
    ShownPage OpenUntilValuesChange(const QString& url, const QStringList& switches = {}) {
        ShownPage shown;
        ChromiumPipe chrome(url, switches + QStringList{QStringLiteral("--window-size=1000,700")});
        if (!chrome.Started()) return shown;
        const QString page = chrome.AttachFirstPage();
        if (page.isEmpty()) return shown;
        int n = 0;
        shown.valuesChanged = chrome.WaitUntil(
            page,
            QStringLiteral("(function(){var v=document.querySelectorAll('span.value'),"
                           "l=document.querySelectorAll('.field .label'),e=document.getElementById('eventName');"
                           "if(v.length!==8||l.length!==8||!e||!e.textContent)return false;var later=false;"
                           "for(var i=0;i<8;++i){if(!/^9\\d\\.\\d$/.test(v[i].textContent)||!l[i].textContent)return false;"
                           "later=later||!/\\.0$/.test(v[i].textContent);}return later;})()"),
            [&] {
                board.Publish(Levels(++n));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            });
        shown.dom = chrome.Evaluate(page, QStringLiteral("document.documentElement.outerHTML")).toString().toUtf8();
        shown.screenshot = QImage::fromData(chrome.CaptureScreenshot(page), "PNG");
        return shown;
    }

    // Runs chromium once with switches and answers its standard output,
    // while the snapshot keeps changing.
    QByteArray RunChromium(const QStringList& switches) {
        QTemporaryDir profile;
        int n = 0;
        return RunToEnd(QStringLiteral("chromium"), ChromiumSwitches(profile.path()) + switches,
                        std::chrono::seconds(120), [&] { board.Publish(Levels(++n)); })
            .second;
    }
};

TEST_F(WebPage, ThePageShowsChangingValuesAndDayAndNightScreenshots) {
    StartOnRealClock();
    board.Publish(Levels(0));
    const ShownPage shown = OpenUntilValuesChange(Url("/"));
    ASSERT_TRUE(shown.valuesChanged) << shown.dom.left(4000).toStdString();
    const QString text = QString::fromUtf8(shown.dom);
    // The fields show values published after the page loaded (the first
    // snapshot ends in ".0" everywhere), with units and labels; the markup
    // in the event name stays text.
    const QString decimals = FieldDecimals(shown.dom);
    ASSERT_EQ(decimals.size(), 8) << shown.dom.left(4000).toStdString();
    EXPECT_NE(decimals, QStringLiteral("00000000"));
    EXPECT_TRUE(text.contains(QStringLiteral("LAeq 0")));
    EXPECT_TRUE(text.contains(QStringLiteral("Festival &lt;Main Stage&gt;")));
    EXPECT_TRUE(text.contains(QStringLiteral("class=\"field over blink\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("Measuring")));
    EXPECT_GE(Count53(), 1);

    for (const char* scheme : {"day", "night"}) {
        const ShownPage look =
            OpenUntilValuesChange(Url(QStringLiteral("/?scheme=%1").arg(QLatin1String(scheme)).toLatin1().constData()));
        ASSERT_TRUE(look.valuesChanged) << scheme;
        const QImage& shot = look.screenshot;
        ASSERT_FALSE(shot.isNull()) << scheme;
        shot.save(QStringLiteral(VELTARO_BINARY_DIR "/web_page_%1.png").arg(QLatin1String(scheme)));
        // The background follows the scheme: light by day, dark at night.
        const int lightness = QColor(shot.pixel(shot.width() - 5, shot.height() - 5)).lightness();
        if (QLatin1String(scheme) == QLatin1String("day"))
            EXPECT_GT(lightness, 200);
        else
            EXPECT_LT(lightness, 60);
    }
}

// A browser that reaches the server by a name the venue's DNS gives it
// shows the page that names the server's own addresses, in both languages.
TEST_F(WebPage, ABrowserAskingByAnUnknownNameShowsTheAddressesThatAnswer) {
    StartOnRealClock();
    const QString url = QStringLiteral("http://stage.venue.example:%1/").arg(port);
    const QString rules = QStringLiteral("--host-resolver-rules=MAP stage.venue.example 127.0.0.1");
    for (const int32_t lang : {kLangEnglish, kLangGerman}) {
        language = lang;
        const QString heading = lang == kLangGerman ? QStringLiteral("Die Web-Anzeige antwortet nicht")
                                                    : QStringLiteral("The web display does not answer");
        const QString dom = QString::fromUtf8(RunChromium({rules, QStringLiteral("--dump-dom"), url}));
        EXPECT_TRUE(dom.contains(heading)) << dom.left(2000).toStdString();
        EXPECT_TRUE(dom.contains(QStringLiteral("http://127.0.0.1:%1/").arg(port))) << dom.left(2000).toStdString();
        const QString file = test_support::ScreenshotPath(
            QStringLiteral("web_unknown_host_%1.png").arg(lang == kLangGerman ? "de" : "en"));
        QFile::remove(file);
        RunChromium({rules, QStringLiteral("--screenshot=") + file, QStringLiteral("--window-size=800,400"), url});
        EXPECT_FALSE(QImage(file).isNull());
    }
    language = kLangEnglish;
}

TEST_F(WebPage, ThePageOverHttpsShowsChangingValues) {
    const QString passPhrase = QStringLiteral("Stage#2026");
    ASSERT_TRUE(MakeTestCertificates(tmp, passPhrase));
    settings.doSSL = true;
    settings.certFile = TestCertificateP12(tmp, false);
    settings.keyName =
        EncipherText(passPhrase, TCipherKind::Twofish, THashKind::Sha256, QString::fromLatin1(kCertKeyPhrase));
    StartOnRealClock();
    ASSERT_TRUE(server->UsesTls());
    board.Publish(Levels(0));
    // The certificate is self-signed; the browser is told to take it.
    const ShownPage shown = OpenUntilValuesChange(Url("/", true), {QStringLiteral("--ignore-certificate-errors")});
    ASSERT_TRUE(shown.valuesChanged) << shown.dom.left(4000).toStdString();
    const QString decimals = FieldDecimals(shown.dom);
    ASSERT_EQ(decimals.size(), 8) << shown.dom.left(4000).toStdString();
    EXPECT_NE(decimals, QStringLiteral("00000000"));
    ASSERT_FALSE(shown.screenshot.isNull());
    shown.screenshot.save(QStringLiteral(VELTARO_BINARY_DIR "/web_page_https.png"));
}

TEST_F(WebPage, AClickOnCalibrationNextPostsOnceAndAForeignPageCannotCommand) {
    StartOnRealClock();
    TWebSnapshot s;
    s.statusMessung = 3;
    s.kalStatus = 2;
    s.cal.open = s.cal.ipEnabled = true;
    s.cal.window = kCalWindow;
    s.cal.crestFactor = 1.4;
    board.Publish(s);

    // Another site's page on another port of the same host: the browser
    // sends the session cookie along (same site), so only the Origin check
    // stands between it and the wizard.
    httplib::Server evil;
    const int evilPort = evil.bind_to_any_port("127.0.0.1");
    const std::string evilPage =
        "<!DOCTYPE html><html><body><script>"
        "fetch('http://127.0.0.1:" + std::to_string(port) + "/KALNEXT',"
        "{method:'POST',mode:'no-cors',credentials:'include'})"
        ".then(function(){document.title='sent';},function(){document.title='sent';});"
        "</script></body></html>";
    evil.Get("/", [&](const httplib::Request&, httplib::Response& res) { res.set_content(evilPage, "text/html"); });
    std::thread evilThread([&] { evil.listen_after_bind(); });
    // Stopped and joined however the test ends: a failed assertion returns
    // early, and a thread still joinable there would abort the whole
    // program instead of reporting it.
    struct StopOnExit {
        httplib::Server& server;
        std::thread& thread;
        ~StopOnExit() {
            server.stop();
            thread.join();
        }
    } stopEvil{evil, evilThread};

    {
        ChromiumPipe chrome(Url("/"));
        ASSERT_TRUE(chrome.Started());
        const QString page = chrome.AttachFirstPage();
        ASSERT_FALSE(page.isEmpty());
        ASSERT_TRUE(chrome.WaitUntil(page, QStringLiteral(
            "!!document.getElementById('kalPanel') && "
            "!document.getElementById('kalPanel').classList.contains('hidden')")));
        // The page still lays itself out while its first answers come in, so
        // a press can land beside a button that moved; the click is aimed
        // again only when the button verifiably saw none.
        chrome.Evaluate(page, QStringLiteral(
            "window.kalClicks=0;document.getElementById('kalNext')"
            ".addEventListener('click',function(){window.kalClicks++;},true);true"));
        for (int aim = 0; aim < 10 && chrome.Evaluate(page, QStringLiteral("window.kalClicks")).toInt() == 0; ++aim) {
            const QJsonObject box = chrome.Evaluate(page, QStringLiteral(
                "(function(){var b=document.getElementById('kalNext');b.scrollIntoView();"
                "var r=b.getBoundingClientRect();"
                "return {x:r.x+r.width/2,y:r.y+r.height/2};})()")).toObject();
            for (const char* type : {"mousePressed", "mouseReleased"}) {
                chrome.Call(QStringLiteral("Input.dispatchMouseEvent"),
                            {{QStringLiteral("type"), QLatin1String(type)},
                             {QStringLiteral("x"), box.value(QStringLiteral("x"))},
                             {QStringLiteral("y"), box.value(QStringLiteral("y"))},
                             {QStringLiteral("button"), QStringLiteral("left")},
                             {QStringLiteral("clickCount"), 1}},
                            page);
            }
        }
        ASSERT_EQ(chrome.Evaluate(page, QStringLiteral("window.kalClicks")).toInt(), 1);
        ASSERT_TRUE(chrome.WaitUntil(page, QStringLiteral("!document.getElementById('kalNext').disabled"),
                                     [] { std::this_thread::yield(); }));
        // A slow build may still have the request on its way.
        const auto giveUp = std::chrono::steady_clock::now() + kChromiumPageWait;
        while (CalNextPosts() < 1 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        // The page keeps polling; still one post.
        ASSERT_TRUE(chrome.WaitUntil(page, QStringLiteral(
            "new Promise(function(r){setTimeout(function(){r(true);},600);})")));
        EXPECT_EQ(CalNextPosts(), 1);

        chrome.Call(QStringLiteral("Page.navigate"),
                    {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/").arg(evilPort)}}, page);
        EXPECT_TRUE(chrome.WaitUntil(page, QStringLiteral("document.title === 'sent'")));
        EXPECT_EQ(CalNextPosts(), 1);
    }
}

}  // namespace

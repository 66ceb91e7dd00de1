// The certificate dialog against certificate files the test makes with the
// openssl tool: each kind of file that does not open has its own message,
// and only a file that opens ends the dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/user_dialogs.h"
#include "settings/certificate_dialog.h"
#include "settings/settings_prompts.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// The pass phrase every exported file is given, and the one the Ok cases check with.
constexpr const char* kPhrase = "Zertifikat1";

// Runs openssl in workDir and waits up to 60 seconds; the result is true only if the tool finished
// in that time with exit code 0, so a missing tool makes the suite's setup fail.
bool OpenSsl(const QString& workDir, const QStringList& arguments) {
    QProcess tool;
    tool.setWorkingDirectory(workDir);
    tool.start(QStringLiteral("openssl"), arguments);
    return tool.waitForFinished(60000) && tool.exitCode() == 0;
}

class CertificateFiles : public ::testing::Test {
protected:
    // Built once for the whole suite: a self-signed EC certificate whose key is unencrypted
    // (-nodes), then PKCS#12 files from it with the default algorithms, with -legacy, and without
    // the key, then a truncated file and a PEM file under a .pfx name.
    static void SetUpTestSuite() {
        files = new QTemporaryDir();
        const QString d = files->path();
        const QString pass = QStringLiteral("pass:") + QString::fromLatin1(kPhrase);
        ASSERT_TRUE(OpenSsl(d, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                "-keyout", "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=veltaro.test"}));
        ASSERT_TRUE(OpenSsl(d, {"pkcs12", "-export", "-in", "cert.pem", "-inkey", "key.pem", "-out", "aes.pfx",
                                "-passout", pass}));
        ASSERT_TRUE(OpenSsl(d, {"pkcs12", "-export", "-legacy", "-in", "cert.pem", "-inkey", "key.pem", "-out",
                                "rc2.pfx", "-passout", pass}));
        ASSERT_TRUE(OpenSsl(d, {"pkcs12", "-export", "-nokeys", "-in", "cert.pem", "-out", "nokey.pfx", "-passout", pass}));
        QFile aes(QDir(d).filePath("aes.pfx"));
        ASSERT_TRUE(aes.open(QIODevice::ReadOnly));
        QFile cut(QDir(d).filePath("cut.pfx"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // Only the first 200 bytes of aes.pfx are kept, so the file breaks off partway through.
        cut.write(aes.readAll().left(200));
        cut.close();
        // A PEM certificate with a .pfx name, so the check must go by the contents and not by the
        // extension.
        ASSERT_TRUE(QFile::copy(QDir(d).filePath("cert.pem"), QDir(d).filePath("pem.pfx")));
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir removes it along with the files made in it.
        delete files;
        files = nullptr;
    }
    // Scripted dialogs stand in for the user's answers, so message boxes and file choosers return
    // at once; TearDown removes them.
    void SetUp() override {
        gui_test::App();
        language.store(2);
        platform::SetUserDialogs(&dialogs);
    }
    void TearDown() override { platform::SetUserDialogs(nullptr); }
    static QString File(const char* name) { return QDir(files->path()).filePath(QString::fromLatin1(name)); }

    // Shared by every test of the suite; set in SetUpTestSuite and cleared in TearDownTestSuite.
    static inline QTemporaryDir* files = nullptr;
    platform::ScriptedDialogs dialogs;
};

TEST_F(CertificateFiles, EachFileThatDoesNotOpenHasItsOwnMessage) {
    const struct {
        const char* file;
        const char* phrase;
        TCertificateCheck expected;
    } cases[] = {{"aes.pfx", kPhrase, TCertificateCheck::Ok},
                 {"rc2.pfx", kPhrase, TCertificateCheck::Ok},
                 {"aes.pfx", "wrong phrase", TCertificateCheck::WrongPassPhrase},
                 {"missing.pfx", kPhrase, TCertificateCheck::Missing},
                 {"cut.pfx", kPhrase, TCertificateCheck::Damaged},
                 {"pem.pfx", kPhrase, TCertificateCheck::NotPkcs12},
                 {"nokey.pfx", kPhrase, TCertificateCheck::NoKeyOrCertificate}};
    QStringList texts;
    for (const auto& c : cases) {
        EXPECT_EQ(CheckCertificateFile(File(c.file), QString::fromLatin1(c.phrase)), c.expected) << c.file;
        texts << CertificateCheckText(c.expected);
    }
    texts.removeDuplicates();
    // Seven cases give six distinct results, Ok twice; six distinct texts after removing
    // duplicates show that each result has a message of its own.
    EXPECT_EQ(texts.size(), 6);
}

TEST_F(CertificateFiles, ApplyEndsOnlyWithAFileThatOpens) {
    // No check hook is given, and the dialog is built at 96 dpi.
    TSSLManager manager(nullptr, {}, 96);
    manager.SetCertFileName(File("aes.pfx"));
    manager.open();
    // Each failed Apply shows one message, answered with kMessageRight, and leaves the dialog
    // open; the wrong phrase and the phrase "abc" must give different texts.
    for (const char* phrase : {"wrong phrase", "abc"}) {
        manager.PhraseField()->setText(QString::fromLatin1(phrase));
        dialogs.ScriptMessage(platform::kMessageRight);
        manager.Apply();
        EXPECT_TRUE(manager.isVisible()) << phrase;
    }
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text, CertificateCheckText(TCertificateCheck::WrongPassPhrase));
    EXPECT_NE(dialogs.messages()[1].text, dialogs.messages()[0].text);
    // Only the right phrase closes the dialog with result 1, and GetPw returns the typed phrase.
    manager.PhraseField()->setText(QString::fromLatin1(kPhrase));
    manager.Apply();
    EXPECT_EQ(manager.result(), 1);
    EXPECT_EQ(manager.GetPw(), QString::fromLatin1(kPhrase));
}

TEST_F(CertificateFiles, WithoutATypedPhraseTheStoredOneIsChecked) {
    QString checked;
    // The hook records the path it is asked about and checks the file with the right phrase, as if
    // that phrase were stored.
    TSSLManager manager(nullptr, [&](const QString& path) {
        checked = path;
        return CheckCertificateFile(path, QString::fromLatin1(kPhrase));
    }, 96);
    manager.SetCertFileName(File("rc2.pfx"));
    manager.open();
    manager.Apply();
    EXPECT_EQ(checked, File("rc2.pfx"));
    EXPECT_EQ(manager.result(), 1);
    // Nothing was typed, so GetPw stays empty even though the check passed.
    EXPECT_EQ(manager.GetPw(), QString());
}

TEST_F(CertificateFiles, FileChoiceAndShowToggle) {
    TSSLManager manager(nullptr, {}, 96);
    manager.SetCertFileName(File("deleted.pfx"));
    // The named file does not exist, so the chooser opens with no file name; cancelling keeps the
    // old name.
    dialogs.ScriptOpenFileCancel();
    manager.PickCertFile();
    ASSERT_EQ(dialogs.openFileRequests().size(), 1u);
    EXPECT_TRUE(dialogs.openFileRequests().back().fileName.isEmpty()) << "a file that is gone is not proposed";
    EXPECT_EQ(manager.GetCertFileName(), File("deleted.pfx"));
    const QString chosen = File("chosen.pfx");
    // A scripted choice is taken as the new file name, even if the file does not exist.
    dialogs.ScriptOpenFile(chosen);
    manager.PickCertFile();
    EXPECT_EQ(manager.GetCertFileName(), chosen);
    // The phrase starts hidden, and each ToggleShow flips it.
    EXPECT_FALSE(manager.PhraseShown());
    manager.ToggleShow();
    EXPECT_TRUE(manager.PhraseShown());
    manager.ToggleShow();
    EXPECT_FALSE(manager.PhraseShown());
    // One screenshot for each colour scheme; the dark scheme is set again after the loop.
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        TSSLManager shown(nullptr, {}, 96);
        shown.show();
        EXPECT_TRUE(shown.grab().toImage().save(test_support::ScreenshotPath(QStringLiteral("certificate_scheme%1.png").arg(scheme))));
        shown.close();
        EXPECT_EQ(shown.result(), 2) << "the close box cancels";
    }
    SetColorScheme(kSchemeDark);
}

}  // namespace

// Why a file could not be written, in the user's language: the program's own
// obstacles and the system's common causes come from the text table, only the
// rarer system reasons stay in the system's words.
#include "ui_kit/file_failure_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "support/as_desktop_user.h"
#include "support/language_guard.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::LanguageGuard;

TEST(FileFailureText, CommonSystemCausesAreWordedInBothLanguages) {
    struct Case {
        int systemError;
        const char* english;
        const char* german;
    };
    const Case cases[] = {
        {EACCES, "no permission", "keine Berechtigung"},
        {EPERM, "no permission", "keine Berechtigung"},
        {EROFS, "read-only file system", "Dateisystem schreibgeschützt"},
        {ENOSPC, "disk full", "Datenträger voll"},
        {EDQUOT, "disk quota exceeded", "Speicherkontingent überschritten"},
        {ENOENT, "folder missing", "Ordner fehlt"},
        {ENOTDIR, "folder missing", "Ordner fehlt"},
        {ENAMETOOLONG, "file name too long", "Dateiname zu lang"},
    };
    for (const Case& c : cases) {
        for (const auto& [lang, wording] : {std::pair{kLangEnglish, c.english}, std::pair{kLangGerman, c.german}}) {
            LanguageGuard guard(lang);
            EXPECT_EQ(SystemFailureReason(c.systemError), QString::fromUtf8(wording)) << c.systemError;
        }
    }
    // A rarer cause keeps the system's words.
    LanguageGuard german(kLangGerman);
    EXPECT_EQ(SystemFailureReason(EIO), QString::fromLocal8Bit(std::strerror(EIO)));
}

// The reason a writer gives for a folder the user may not write into, as
// the sentence that names the file shows it.
TEST(FileFailureText, AWriteIntoAReadOnlyFolderSaysSoInTheUsersLanguage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    LanguageGuard german(kLangGerman);
    QString reason;
    {
        test_support::DesktopUserFileRights asUser;
        EXPECT_FALSE(WriteFileTellingWhy(folder + QStringLiteral("/x.vup"), "x", &reason));
    }
    EXPECT_EQ(reason, QString::fromUtf8("in %1 kann keine temporäre Datei angelegt werden: keine Berechtigung")
                          .arg(QDir::toNativeSeparators(folder)));
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

}  // namespace

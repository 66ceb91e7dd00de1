#pragma once
// The program runs as the desktop user, not as root: tests of what a user
// may do (ports below 1024, say) drop the test's child process to the
// unprivileged user nobody before they act.
//
// The clone may lie where nobody cannot enter: Debian makes every new home
// folder 0700, and root's own is so too. What the dropped process reads
// comes from a readable copy (DesktopUserFolder::CopyIn), and what it
// writes goes to a folder of its own that the test reads afterwards
// (DesktopUserOutput).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace test_support {

inline constexpr uid_t kNobody = 65534;

// Drops the process to nobody (user and group 65534, no supplementary
// groups) when it runs as root; a process of another user stays as it is.
// False when the drop failed. For a child process only: there is no way back.
inline bool BecomeDesktopUser() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0 && ::geteuid() == kNobody;
}

// While it lives, the calling thread reaches files as the desktop user
// does: a test run as root, which may write into any folder, has its file
// access checked as nobody's, so that a folder the user may not write refuses
// it with the reason the user gets. Other threads, and the process's user
// id, stay as they are; a test not run as root keeps its own rights.
class DesktopUserFileRights {
public:
    DesktopUserFileRights() : asRoot_(::geteuid() == 0) {
        if (!asRoot_) return;
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
    }
    ~DesktopUserFileRights() {
        if (!asRoot_) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    DesktopUserFileRights(const DesktopUserFileRights&) = delete;
    DesktopUserFileRights& operator=(const DesktopUserFileRights&) = delete;

private:
    bool asRoot_;
};

// The first port every user may listen on (1024 unless the administrator
// lowered it).
inline int FirstUnprivilegedPort() {
    std::ifstream in("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    int port = 1024;
    in >> port;
    return port;
}

// A temporary folder that every user may enter and read.
class DesktopUserFolder {
public:
    DesktopUserFolder() {
        valid_ = dir_.isValid() && ::chmod(QFile::encodeName(dir_.path()).constData(), 0755) == 0;
    }
    bool IsValid() const { return valid_; }
    QString Path() const { return dir_.path(); }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

    // Copies folder whole, under its own name, into this one, every file
    // readable and every folder open to all. False when a part could not be
    // copied.
    bool CopyIn(const QString& folder) {
        const QDir source(folder);
        const QString target = dir_.filePath(QFileInfo(folder).fileName());
        if (!source.exists() || !OpenToAll(target, true)) return false;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            const QString copy = target + QLatin1Char('/') + source.relativeFilePath(entry.filePath());
            const bool copied = entry.isDir() ? OpenToAll(copy, true)
                                              : QFile::copy(entry.filePath(), copy) && OpenToAll(copy, false);
            if (!copied) return false;
        }
        return true;
    }

    // Copies a program into this folder, where every user may run it;
    // empty when it could not be copied.
    QString CopyProgramIn(const QString& program) {
        const QString copy = dir_.filePath(QFileInfo(program).fileName());
        const bool copied = QFile::copy(program, copy) && ::chmod(QFile::encodeName(copy).constData(), 0755) == 0;
        return copied ? copy : QString();
    }

private:
    static bool OpenToAll(const QString& path, bool folder) {
        if (folder && !QDir().mkpath(path)) return false;
        return ::chmod(QFile::encodeName(path).constData(), folder ? 0755 : 0644) == 0;
    }

    QTemporaryDir dir_;
    bool valid_ = false;
};

// A folder the desktop user writes into and the test reads once the child
// has ended. The death-test child runs the test again from its start, so it
// must not make a folder of its own: the test's is handed to it through the
// environment.
class DesktopUserOutput {
public:
    DesktopUserOutput() {
        const QString handed = qEnvironmentVariable(kHandOver);
        if (!handed.isEmpty()) {  // the child: the test's folder
            path_ = handed;
            return;
        }
        dir_.emplace();
        if (!dir_->isValid()) return;
        const QByteArray path = QFile::encodeName(dir_->path());
        if (::chmod(path.constData(), 0700) != 0) return;
        if (::geteuid() == 0 && ::chown(path.constData(), kNobody, kNobody) != 0) return;
        path_ = dir_->path();
        qputenv(kHandOver, path);
    }
    ~DesktopUserOutput() {
        if (dir_) qunsetenv(kHandOver);
    }
    DesktopUserOutput(const DesktopUserOutput&) = delete;
    DesktopUserOutput& operator=(const DesktopUserOutput&) = delete;

    bool IsValid() const { return !path_.isEmpty(); }
    QString FilePath(const QString& name) const { return QDir(path_).filePath(name); }

    // Puts what the child wrote under name at target, in place of what was
    // there; false when the child wrote nothing under that name.
    bool CopyOut(const QString& name, const QString& target) const {
        QFile::remove(target);
        return QFile::copy(FilePath(name), target);
    }

private:
    static constexpr const char* kHandOver = "VELTARO_TEST_DESKTOP_USER_OUTPUT";
    std::optional<QTemporaryDir> dir_;
    QString path_;
};

// Runs check in a child process that has become the desktop user; check
// returns what it found wrong, which the child prints, and nothing when all
// was right. The test fails unless the child ends with nothing found.
inline void ExpectAsDesktopUser(const std::function<std::string()>& check) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string problems = BecomeDesktopUser() ? check() : std::string("could not become nobody");
            std::fprintf(stderr, "%s\n", problems.c_str());
            std::fflush(stderr);
            std::_Exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace test_support

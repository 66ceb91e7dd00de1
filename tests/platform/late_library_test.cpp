// Libraries opened on first use: a table is bound whole from the library
// the program would have linked, or not at all, with the reason in the log.
#include "platform/late_library.h"

#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>


// Declared only: no library defines it.
extern "C" int veltaro_no_such_call(int);

namespace platform {
namespace {

#define PRESENT_CALLS(X) X(zlibVersion) X(crc32)
struct PresentCalls {
    PRESENT_CALLS(VELTARO_LATE_CALL)
};
VELTARO_LATE_LIBRARY(ZlibLibrary, PresentCalls, "libz.so.1", PRESENT_CALLS)

#define PARTLY_MISSING_CALLS(X) X(zlibVersion) X(veltaro_no_such_call)
struct PartlyMissingCalls {
    PARTLY_MISSING_CALLS(VELTARO_LATE_CALL)
};
VELTARO_LATE_LIBRARY(ZlibWithoutACall, PartlyMissingCalls, "libz.so.1", PARTLY_MISSING_CALLS)

#define ABSENT_CALLS(X) X(getpid)
struct AbsentCalls {
    ABSENT_CALLS(VELTARO_LATE_CALL)
};
VELTARO_LATE_LIBRARY(AbsentLibrary, AbsentCalls, "libveltaro-absent.so.7", ABSENT_CALLS)

QStringList logged;
void KeepMessage(QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; }

class LateLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        logged.clear();
        previous_ = qInstallMessageHandler(&KeepMessage);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }

private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(LateLibraryTest, EveryCallIsBoundToTheLibraryAndWorks) {
    const PresentCalls* zlib = ZlibLibrary();
    ASSERT_NE(zlib, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(zlib->crc32), dlsym(RTLD_DEFAULT, "crc32"));
    const unsigned char text[] = "123456789";
    EXPECT_EQ(zlib->crc32(0, text, 9), 0xCBF43926u);  // the CRC-32 check value
    EXPECT_STREQ(zlib->zlibVersion(), ZLIB_VERSION);
    EXPECT_EQ(ZlibLibrary(), zlib) << "bound once";
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(LateLibraryTest, AMissingLibraryOrCallLeavesNoTableAndSaysWhy) {
    struct Case {
        const char* what;
        bool unusable;
        QString mentions;
    };
    const Case cases[] = {
        {"missing library", AbsentLibrary() == nullptr, QStringLiteral("libveltaro-absent.so.7 could not be loaded")},
        {"missing call", ZlibWithoutACall() == nullptr, QStringLiteral("veltaro_no_such_call")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.unusable);
        EXPECT_TRUE(logged.filter(c.mentions).size() == 1) << logged.join(QLatin1Char('\n')).toStdString();
    }
    // Asked again, the answer stands and nothing more is logged.
    EXPECT_EQ(AbsentLibrary(), nullptr);
    EXPECT_EQ(logged.size(), 2);
}

}  // namespace
}  // namespace platform

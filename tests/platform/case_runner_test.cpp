// The batch runner every test program has (support/test_main.cpp), run on
// this very program as ctest runs it: a case that dies takes what it started
// with it, its temporary files too, and a name that is no case's fails
// instead of passing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <QRegularExpression>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/run_to_end.h"

extern char** environ;

namespace {

// Never run by ctest: a case of the batch the test below starts. It leaves
// a process that waits for ever behind, as a crashed case leaves its server,
// and a temporary folder with a file in it, as a killed probe does.
TEST(CaseRunnerHelper, DISABLED_LeavesAServerBehindAndDies) {
    const char* tmp = std::getenv("TMPDIR");
    std::string left = std::string(tmp != nullptr ? tmp : "/tmp") + "/left-XXXXXX";
    ASSERT_NE(mkdtemp(left.data()), nullptr);
    std::ofstream(left + "/asound.conf") << "\n";
    std::printf("left %s\n", left.c_str());
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char sleep[] = "sleep";
    char forEver[] = "100000";
    char* argv[] = {sleep, forEver, nullptr};
    pid_t server = 0;
    ASSERT_EQ(posix_spawnp(&server, "sleep", &quiet, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&quiet);
    std::printf("server pid %d\n", static_cast<int>(server));
    std::fflush(stdout);
    kill(getpid(), SIGKILL);
}

// Gone, or a zombie no one has reaped yet.
bool ProcessRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t afterName = line.rfind(')');
    return afterName != std::string::npos && afterName + 2 < line.size() && line[afterName + 2] != 'Z' &&
           line[afterName + 2] != 'X';
}

bool EndsWithin(pid_t pid, std::chrono::seconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (ProcessRuns(pid)) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(CaseRunner, ACaseThatDiesEndsWhatItStartedAndFailsItsBatch) {
    const auto [code, output] =
        RunToEnd(QStringLiteral("/proc/self/exe"),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--each-case-alone=CaseRunnerHelper.DISABLED_LeavesAServerBehindAndDies")});
    EXPECT_EQ(code, 1) << output.toStdString();
    EXPECT_TRUE(output.contains("ended by signal")) << output.toStdString();
    const QRegularExpressionMatch said = QRegularExpression(QStringLiteral("server pid (\\d+)")).match(output);
    ASSERT_TRUE(said.hasMatch()) << output.toStdString();
    const auto server = static_cast<pid_t>(said.captured(1).toInt());
    EXPECT_TRUE(EndsWithin(server, std::chrono::seconds(10))) << "the case's server outlived it";
    kill(server, SIGKILL);
    const QRegularExpressionMatch left = QRegularExpression(QStringLiteral("left (\\S+)")).match(output);
    ASSERT_TRUE(left.hasMatch()) << output.toStdString();
    const std::string folder = left.captured(1).toStdString();
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder << ": the case's temporary files outlived it";
    const char* outer = std::getenv("TMPDIR");
    EXPECT_NE(std::filesystem::path(folder).parent_path(), std::filesystem::path(outer != nullptr ? outer : "/tmp"))
        << "the case wrote into the machine's temporary folder, not one of its own";
}

TEST(CaseRunner, ANameThatIsNoCaseFailsItsBatch) {
    const auto [code, output] =
        RunToEnd(QStringLiteral("/proc/self/exe"), {QStringLiteral("--each-case-alone=CaseRunner.NoSuchCase")});
    EXPECT_EQ(code, 1) << output.toStdString();
    EXPECT_TRUE(output.contains("FAILED CaseRunner.NoSuchCase")) << output.toStdString();
}

}  // namespace

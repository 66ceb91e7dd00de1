// The main of every test program.
//
// Run plainly it is GoogleTest's own main. ctest runs it another way: a
// batch of cases, each still in a process of its own. The child of a case is
// forked from a process that has loaded the program and done nothing else,
// so it starts from the very state a fresh process has when main begins and
// no case sees another. A fresh process of the AddressSanitizer build spends
// a good part of a short case relocating its libraries and registering their
// globals: forked, a batch of short cases took about a sixth less processor
// time.
//
//   --case-batches=COSTS   prints how ctest runs the cases: one line per
//                          batch, "name<TAB>case:case:...<TAB>cost<TAB>count",
//                          COSTS being the seconds each long case took
//                          before (lines "case runs seconds").
//   --each-case-alone=A:B  runs the cases A, B, ... each in its own process,
//                          and says how long each took.
//
// A case's child leads a process group of its own, and the group is ended
// with the case: a server the case started and left behind (it crashed, or
// ran out of time) does not outlive it. Its temporary files go into a folder
// of its own (TMPDIR), in one of its batch's, removed with the case: a probe
// killed on purpose leaves nothing in the machine's temporary folder. A
// window that watches its folders (the restore offer's tree from the root
// down to the test's folder) watches the temporary folder too, and there
// every folder that a parallel case made or removed cost it a reread of all
// the others: a door sweep took ten times as long beside other tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace case_by_case {

// A guard against a hang, not a measure of speed: the longest case, a sweep
// of every door of the main window, took 300 s under AddressSanitizer on two
// loaded cores. A batch ends a case that takes longer.
constexpr int kCaseTimeoutSeconds = 900;
// A case that took this long before gets a ctest test of its own, so that
// ctest can start it first and none waits behind it in a batch.
constexpr double kCaseAloneSeconds = 8.0;
// A batch closes once its cases took this long before.
constexpr double kBatchSeconds = 30.0;
// What a case not in the list of long ones is reckoned to take.
constexpr double kShortCaseSeconds = 1.0;
// The exit code of a child whose case called GTEST_SKIP.
constexpr int kSkippedExit = 77;

struct Case {
    std::string suite;
    std::string name;  // suite.case, as --gtest_filter takes it
};

std::vector<Case> RegisteredCases() {
    std::vector<Case> cases;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string name = std::string(info.test_suite_name()) + "." + info.name();
            if (name.find("DISABLED_") != std::string::npos) continue;
            cases.push_back({info.test_suite_name(), name});
        }
    }
    return cases;
}

std::map<std::string, double> ReadCosts(const std::string& path) {
    std::map<std::string, double> costs;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        int runs = 0;
        double seconds = 0;
        if (fields >> name >> runs >> seconds) costs[name] = seconds;
    }
    return costs;
}

struct Batch {
    std::string name;
    std::vector<std::string> cases;
    double cost = 0;
};

// The journeys drive the program through an X server, one at a time and only
// in the plain stage: their batches' names give them that ctest label
// (tests/CMakeLists.txt), so they share a batch with no other suite.
bool IsJourney(const std::string& suite) { return suite.find("Journey") != std::string::npos; }

// Long cases alone; the others in the order they were written, cut where a
// batch has taken kBatchSeconds. A batch holds the cases of as many suites
// as fit: under a sanitizer each batch takes a second or so to load its
// program. It is named by its suites, as --gtest_filter would take them,
// with "#N" on a suite that the batches before it had started.
std::vector<Batch> Batches(const std::vector<Case>& cases, const std::map<std::string, double>& costs) {
    std::vector<Batch> batches;
    std::map<std::string, int> parts;  // suite -> batches it has been in
    size_t open = SIZE_MAX;            // the batch taking short cases
    std::string lastSuite;             // the suite of its last case
    for (const Case& c : cases) {
        const auto known = costs.find(c.name);
        const double cost = known != costs.end() ? known->second : kShortCaseSeconds;
        if (cost >= kCaseAloneSeconds) {
            batches.push_back({c.name, {c.name}, cost});
            continue;
        }
        if (open == SIZE_MAX || batches[open].cost >= kBatchSeconds || IsJourney(c.suite) != IsJourney(lastSuite)) {
            batches.push_back({});
            open = batches.size() - 1;
            lastSuite.clear();
        }
        Batch& batch = batches[open];
        if (c.suite != lastSuite) {
            const int part = ++parts[c.suite];
            if (!batch.name.empty()) batch.name += ":";
            batch.name += c.suite + ".*";
            if (part > 1) batch.name += "#" + std::to_string(part);
            lastSuite = c.suite;
        }
        batch.cases.push_back(c.name);
        batch.cost += cost;
    }
    return batches;
}

int PrintBatches(const std::string& costs_path) {
    for (const Batch& batch : Batches(RegisteredCases(), ReadCosts(costs_path))) {
        std::string joined;
        for (const std::string& name : batch.cases) joined += (joined.empty() ? "" : ":") + name;
        std::printf("%s\t%s\t%.1f\t%zu\n", batch.name.c_str(), joined.c_str(), batch.cost, batch.cases.size());
    }
    return 0;
}

std::vector<std::string> SplitAtColons(std::string_view list) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= list.size()) {
        const size_t colon = std::min(list.find(':', from), list.size());
        if (colon > from) parts.emplace_back(list.substr(from, colon - from));
        from = colon + 1;
    }
    return parts;
}

double SecondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

// The child of the case running now, for a signal that ends the batch.
volatile sig_atomic_t runningChild = 0;

// The signals that end a batch from outside (ctest, a terminal) and whose
// handler ends the running case's group too: the case's group is not the
// terminal's, so an interrupt reaches only the batch.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void EndRunningCaseAndThenThisProcess(int signal) {
    if (runningChild > 0) kill(-runningChild, SIGKILL);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Only where the signal ends the process anyway: one ignored stays ignored.
void EndRunningCaseOnEndingSignals() {
    for (const int signal : kEndingSignals) {
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
            ::signal(signal, &EndRunningCaseAndThenThisProcess);
    }
}

// The child: the one case, then the process ends as any test program's
// does, so that the sanitizers' checks at exit run as they always do.
[[noreturn]] void RunInChild(const std::string& name, pid_t batch, const std::string& temp) {
    setpgid(0, 0);
    if (!temp.empty()) setenv("TMPDIR", temp.c_str(), 1);
    for (const int signal : kEndingSignals) {
        if (::signal(signal, SIG_DFL) == SIG_IGN) ::signal(signal, SIG_IGN);
    }
    // A child left behind by a batch that ctest killed ends with it, also
    // when the batch ended before the child got here.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != batch) _exit(1);
    GTEST_FLAG_SET(filter, name);
    const int failed = RUN_ALL_TESTS();
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    // A name that is no case's (a listing older than the program) ran
    // nothing, which is not a pass.
    if (unit.test_to_run_count() == 0) {
        std::fprintf(stderr, "[ EACH CASE ALONE ] no case is named %s\n", name.c_str());
        std::exit(1);
    }
    std::exit(failed != 0 ? 1 : unit.skipped_test_count() > 0 ? kSkippedExit : 0);
}

// Sleeps until the child ends or its time is up, whichever comes first.
void AwaitExit(pid_t child, const timespec& start) {
    const int left_ms = std::max(1, int((kCaseTimeoutSeconds - SecondsSince(start)) * 1000));
    const int pidfd = int(syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        poll(&ended, 1, left_ms);
        close(pidfd);
        return;
    }
    const timespec pause{0, 5'000'000};  // a kernel without pidfd_open
    nanosleep(&pause, nullptr);
}

// Ends the child's process group, what the case left running in it too,
// then reaps the child; its wait status.
int EndCaseGroup(pid_t child) {
    kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// How the child of one case ended, in words; empty when it passed. The
// child is seen ended without being reaped, so that its pid, and with it
// the id of its group, is no other process's until the group has been ended.
std::string AwaitCase(pid_t child, const timespec& start, bool& skipped) {
    for (;;) {
        siginfo_t ended{};
        if (waitid(P_PID, child, &ended, WEXITED | WNOHANG | WNOWAIT) < 0) {
            if (errno == EINTR) continue;
            const std::string why = std::strerror(errno);
            EndCaseGroup(child);
            return "could not be waited for: " + why;
        }
        if (ended.si_pid == child) break;
        if (SecondsSince(start) > kCaseTimeoutSeconds) {
            EndCaseGroup(child);
            return "ran past " + std::to_string(kCaseTimeoutSeconds) + " s and was ended";
        }
        AwaitExit(child, start);
    }
    const int status = EndCaseGroup(child);
    if (WIFSIGNALED(status)) return std::string("ended by signal ") + strsignal(WTERMSIG(status));
    const int code = WEXITSTATUS(status);
    if (code == kSkippedExit) {
        skipped = true;
        return {};
    }
    return code == 0 ? std::string() : "exited with " + std::to_string(code);
}

// A fresh temporary folder inside `outer`, open to all as the machine's is:
// some cases run the program or a peer as another user, which makes its
// files there too. Empty when none could be made.
std::string MakeTempFolder(const std::string& outer, const char* prefix) {
    std::string path = outer + "/" + prefix + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        std::fprintf(stderr, "[ EACH CASE ALONE ] no temporary folder in %s: %s\n", outer.c_str(), std::strerror(errno));
        return {};
    }
    if (chmod(path.c_str(), 01777) != 0) {
        std::fprintf(stderr, "[ EACH CASE ALONE ] %s not opened to all: %s\n", path.c_str(), std::strerror(errno));
        rmdir(path.c_str());
        return {};
    }
    return path;
}

// The batch's folder, in the one the batch was given (or /tmp): the machine's
// temporary folder sees one folder come and go per batch, not one per case.
std::string MakeBatchTemp() {
    const char* outer = std::getenv("TMPDIR");
    return MakeTempFolder(outer != nullptr && *outer != '\0' ? outer : "/tmp", "veltaro-batch");
}

// Links inside are removed, never followed.
void RemoveTempFolder(const std::string& path) {
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) std::fprintf(stderr, "[ EACH CASE ALONE ] %s left behind: %s\n", path.c_str(), error.message().c_str());
}

int RunEachCaseAlone(const std::vector<std::string>& names) {
    std::vector<std::string> failures;
    size_t skipped = 0;
    const pid_t batch = getpid();
    EndRunningCaseOnEndingSignals();
    // Without a folder of the batch's own a case uses the batch's TMPDIR.
    const std::string batchTemp = MakeBatchTemp();
    for (const std::string& name : names) {
        std::fflush(stdout);
        std::fflush(stderr);
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        const std::string temp = batchTemp.empty() ? std::string() : MakeTempFolder(batchTemp, "case");
        const pid_t child = fork();
        if (child < 0) {
            failures.push_back(name + " could not be started: " + std::strerror(errno));
            RemoveTempFolder(temp);
            continue;
        }
        if (child == 0) RunInChild(name, batch, temp);
        setpgid(child, child);  // as the child does, whichever comes first
        runningChild = child;
        bool was_skipped = false;
        const std::string failure = AwaitCase(child, start, was_skipped);
        runningChild = 0;
        RemoveTempFolder(temp);
        // tools/case-costs gathers these into ctest_costs/.
        std::printf("[ EACH CASE ALONE ] %s took %.1f s\n", name.c_str(), SecondsSince(start));
        if (!failure.empty()) failures.push_back(name + " " + failure);
        if (was_skipped) ++skipped;
    }
    RemoveTempFolder(batchTemp);
    std::printf("[ EACH CASE ALONE ] %zu cases, %zu passed, %zu skipped, %zu failed\n", names.size(),
                names.size() - skipped - failures.size(), skipped, failures.size());
    for (const std::string& failure : failures) std::printf("[ EACH CASE ALONE ] FAILED %s\n", failure.c_str());
    if (failures.empty() && skipped == names.size()) std::printf("[ EACH CASE ALONE ] every case skipped\n");
    std::fflush(stdout);
    return failures.empty() ? 0 : 1;
}

// Takes "--flag=value" out of argv; true when it was there.
bool TakeOption(int& argc, char** argv, std::string_view flag, std::string& value) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, flag.size()) != flag || arg.size() <= flag.size() || arg[flag.size()] != '=') continue;
        value = std::string(arg.substr(flag.size() + 1));
        for (int j = i; j + 1 <= argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return true;
    }
    return false;
}

}  // namespace case_by_case

int main(int argc, char** argv) {
    using namespace case_by_case;
    std::string costs_path, cases;
    const bool list_batches = TakeOption(argc, argv, "--case-batches", costs_path);
    const bool each_alone = TakeOption(argc, argv, "--each-case-alone", cases);
    testing::InitGoogleTest(&argc, argv);
    if (list_batches) return PrintBatches(costs_path);
    if (each_alone) return RunEachCaseAlone(SplitAtColons(cases));
    return RUN_ALL_TESTS();
}

#pragma once
// A network namespace of a test's own, in a forked child process: interfaces,
// addresses and policies made there with "ip" reach no other network, so a
// test may send broadcasts and use fixed ports in it.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace test_support {

// The child's exit code when the system gives the test no namespace of its
// own, or the set-up commands fail there: the test is skipped.
inline constexpr int kNoNetworkNamespace = 77;

// Writes text to path; false when it cannot.
inline bool WriteProcFile(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A network namespace of its own for this (single-threaded, forked) process:
// root gets one directly, anyone else through a user namespace.
inline bool EnterOwnNetworkNamespace() {
    if (unshare(CLONE_NEWNET) == 0) return true;
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    return unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 && WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map", "0 " + uid + " 1") &&
           WriteProcFile("/proc/self/gid_map", "0 " + gid + " 1");
}

// Runs body in a forked child inside a namespace of its own, after the shell
// commands setUp; answers the child's exit code (body's result, or
// kNoNetworkNamespace). What the child prints, a test's failures included,
// reaches the output before it ends.
inline int InOwnNetworkNamespace(const char* setUp, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        int result = kNoNetworkNamespace;
        if (EnterOwnNetworkNamespace() && std::system(setUp) == 0) result = body();
        std::fflush(nullptr);
        _exit(result);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// While it lives, the calling thread, and every thread it starts meanwhile,
// is in a network namespace of its own where no interface is up, not even
// loopback: a connect finds no route to any address. Sockets made before
// stay where they were made. Needs the right to make a namespace (root);
// Entered() says whether it was made.
class NoNetworkHere {
public:
    NoNetworkHere() : home_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        entered_ = home_ >= 0 && unshare(CLONE_NEWNET) == 0;
    }
    ~NoNetworkHere() {
        if (entered_) setns(home_, CLONE_NEWNET);
        if (home_ >= 0) close(home_);
    }
    NoNetworkHere(const NoNetworkHere&) = delete;
    NoNetworkHere& operator=(const NoNetworkHere&) = delete;
    bool Entered() const { return entered_; }

private:
    int home_;
    bool entered_ = false;
};

}  // namespace test_support

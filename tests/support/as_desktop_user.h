#pragma once
// The program runs as the desktop user, not as root: tests of what a user
// may do (ports below 1024, say) drop the test's child process to the
// unprivileged user nobody before they act.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <grp.h>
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

// The first port every user may listen on (1024 unless the administrator
// lowered it).
inline int FirstUnprivilegedPort() {
    std::ifstream in("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    int port = 1024;
    in >> port;
    return port;
}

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

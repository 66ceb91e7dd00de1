#pragma once
// In a test or its SetUp, once a peer of the test's own (a sound server, a
// screen, a daemon on it) was started: where the peer's program is not
// installed (./test --quick installs no peers) the test skips; where it is
// and the peer did not come up, the test fails. ctest counts a skip as a
// pass, so a peer that broke must not pass for one that is missing.
#include <QString>

#include <gtest/gtest.h>

#define NEED_PEER(peer)                                                  \
    do {                                                                 \
        if ((peer).Reason().isEmpty()) break;                            \
        if ((peer).Missing()) GTEST_SKIP() << qPrintable((peer).Reason()); \
        FAIL() << qPrintable((peer).Reason());                           \
    } while (false)

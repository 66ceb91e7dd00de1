#pragma once
// Helper programs of the tests (curl, openssl, chromium, ssh-keygen,
// useradd) run to their end.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_server_process.h"

// Runs program to its end with input as its standard input, calling
// meanwhile at least every 200 ms; its exit code (-1 when it did not exit by
// itself, or ran past limit and was killed) and all it wrote to standard
// output and error.
//
// Not QProcess: Qt starts a child by a clone that shares the parent's memory
// until the exec, and ThreadSanitizer's clone interceptor then does its
// after-fork bookkeeping in that child over the parent's own state, so the
// starting thread stops seeing its mutexes and descriptors and every later
// hand-over of it to a server thread reads as a race. posix_spawn clones
// inside the C library, where the interceptor is never called.
inline std::pair<int, QByteArray> RunToEnd(const QString& program, const QStringList& args,
                                           std::chrono::seconds limit = std::chrono::seconds(30),
                                           const std::function<void()>& meanwhile = {},
                                           const QByteArray& input = {}) {
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& a : args) argv.push_back(a.toStdString());
    test_support::TestServerProcess child;
    if (!child.Start(argv, {}, input.toStdString()).empty()) return {-1, {}};
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    child.WaitUntil([&] {
        if (meanwhile) meanwhile();
        return false;
    }, limit);
    const QByteArray output = QByteArray::fromStdString(child.LogTail(std::string::npos));
    if (std::chrono::steady_clock::now() >= giveUp) {
        child.End(SIGKILL);
        return {-1, output};
    }
    return {child.ExitCode(), output};
}

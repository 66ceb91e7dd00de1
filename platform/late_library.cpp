#include "platform/late_library.h"

#include <dlfcn.h>

#include <QDebug>

namespace platform {

namespace {

QString LoaderError() {
    const char* error = dlerror();
    return error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown reason");
}

}  // namespace

// Opened and looked up as the loader would have done it at the start: with
// lazy binding, among the program's global symbols, so that a definition in
// the program itself (a benchmark's timing stand-in) still comes first.
LateLibrary::LateLibrary(const char* soname) : soname_(soname), handle_(dlopen(soname, RTLD_LAZY | RTLD_GLOBAL)) {
    if (handle_ == nullptr) error_ = LoaderError();
}

void* LateLibrary::Symbol(const char* name) {
    dlerror();
    void* address = dlsym(RTLD_DEFAULT, name);
    if (address == nullptr && error_.isEmpty()) error_ = LoaderError();
    return address;
}

void LateLibrary::ReportUnusable() const {
    qWarning().noquote() << QStringLiteral("%1 could not be loaded: %2").arg(QLatin1String(soname_), error_);
}

}  // namespace platform

#pragma once
// The program's known folders and settings hive inside one root folder, so
// that a restart of a probe on the same root finds what a killed life of it
// left behind.
#include <QDir>

#include "platform/known_folders.h"
#include "platform/registry.h"

inline void UseRootFolders(const QDir& root) {
    platform::SetKnownFolderOverride(platform::KnownFolder::AppData, root.filePath("data"));
    platform::SetKnownFolderOverride(platform::KnownFolder::Documents, root.filePath("docs"));
    platform::SetKnownFolderOverride(platform::KnownFolder::UserConfig, root.filePath("config"));
    platform::Registry::SetHiveFiles(root.filePath("user.hive"), root.filePath("machine.hive"));
}

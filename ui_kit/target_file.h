#pragma once
// Checks, before a measurement or a recording starts, that its target file
// can be written and that its folder has room.
#include <QString>

#include <cstdint>
#include <functional>

enum TargetFileCheck : int32_t {
    kTargetFileOk = 0,
    kTargetFileLowSpace = 1,   // creatable, but the folder has less than the free space asked for
    kTargetFileNotCreatable = 2,
    kTargetFileNameTooShort = 3,  // 5 characters or fewer; the disk is not touched
};

// Tries to create fileName and checks the free space of its folder in whole
// megabytes (1024 x 1024 bytes available to the user) against minFreeMB.
// The disk is left as it was found: a file the check created is removed
// again, so a start that is cancelled leaves nothing behind, and an existing
// file is opened for writing but never shortened or replaced. A read-only
// file cannot be created. Space that cannot be determined counts as too
// little. When why is given and the file cannot be created, it receives the
// reason in the current language. Every caller passes 300.
int32_t CheckTargetFile(const QString& fileName, int32_t minFreeMB, QString* why = nullptr);

// Lets a test say how many megabytes a folder has free (-1: unknown), as a
// nearly full disk would. nullptr asks the file system again.
void SetFreeSpaceSourceForTests(std::function<qint64(const QString& folder)> freeMB);

// fileName when no file of that name exists; otherwise the same name with
// the first free counter before the extension: "a.VTM", "a_2.VTM", "a_3.VTM".
// A name too long to take its counter is cut before it, so that it still fits
// in its folder.
QString FreeTargetName(const QString& fileName);

// What a check result means, in the current language, for the start's disk
// line and its event messages: empty for kTargetFileOk and unknown results;
// for kTargetFileNotCreatable with the reason the check gave.
QString TargetFileProblemText(int32_t result, const QString& why);

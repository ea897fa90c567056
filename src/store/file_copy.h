#pragma once

#include <QString>
#include <QStringList>

// One name of a file as a folder on a medium may hold it: not empty, not "." or "..", no
// separator of any system ("/" or "\"), no control character. Anything else is no name we copy.
bool IsPlainFileName(const QString& name);

// The names of the normal files of a folder, in name order: regular files only, no folders,
// links, devices, hidden files or the program's temporaries. Nothing when the folder is missing.
QStringList NormalFilesIn(const QString& folder);

// Copies source to target through a temporary file beside the target, renamed into place once
// complete, so a failed or interrupted copy never leaves a truncated file where a good one stood.
// The copy keeps the source's modification time; it reaches the disk with the next
// SyncFileSystemOf the target's folder. On failure, reason says why.
bool CopyFileIntoPlace(const QString& source, const QString& target, QString* reason = nullptr);

#pragma once

#include <QString>
#include <QStringList>

// Copies source to target through a temporary file beside the target, renamed into place once
// complete, so a failed or interrupted copy never leaves a truncated file where a good one stood.
// The copy keeps the source's modification time; it reaches the disk with the next
// SyncFileSystemOf the target's folder. On failure, reason says why.
bool CopyFileIntoPlace(const QString& source, const QString& target, QString* reason = nullptr);

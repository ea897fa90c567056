#pragma once

#include <QString>

// Copies source to target through a temporary file beside the target, renamed into place once
// complete, so a failed or interrupted copy never leaves a truncated file where a good one stood.
// Only a regular file of at most limit bytes is copied (no link, FIFO or device is followed or
// opened). The copy keeps the source's modification time; it reaches the disk with the next
// SyncFileSystemOf the target's folder. On failure, reason says why in Japanese.
bool CopyFileIntoPlace(const QString& source, const QString& target, qint64 limit,
                       QString* reason = nullptr);

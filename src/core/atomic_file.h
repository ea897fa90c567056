#pragma once

#include <QByteArray>
#include <QString>

// Writes to a temporary file beside the target and renames it into place, so a crash or a full
// disk never leaves a truncated file where a good one stood. False when nothing was replaced.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);

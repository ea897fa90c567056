#pragma once

#include <QByteArray>
#include <QString>
#include <string>

// File handling shared by the archiver's commands.
namespace lzh {

std::string NativePath(const QString& path);
QString ErrorText(int error);

// How the archiver's temporaries are named before their random part: with the program's own
// prefix, so that listings pass over them and the next start clears what a killed run left.
QByteArray TemporaryStem();

} // namespace lzh

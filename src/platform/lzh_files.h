#pragma once

#include <QString>
#include <string>

// File handling shared by the archiver's commands.
namespace lzh {

std::string NativePath(const QString& path);
QString ErrorText(int error);

} // namespace lzh

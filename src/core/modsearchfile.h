#pragma once

#include <QString>
#include <cstdint>

// 1 when a file or folder exists at the full path, else 0.
std::int32_t FileExists(const QString& path);

#pragma once

#include <QString>
#include <cstdint>

// 1 when a file or folder exists at the full path, else 0.
std::int32_t FileExists(const QString& path);

// 1 when the path names a regular file (through links), else 0: a FIFO, device or folder under a
// listing's or picture's name is no listing or picture, and opening it could block.
std::int32_t IsRegularFile(const QString& path);

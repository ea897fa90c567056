#pragma once

#include <QString>
#include <QStringList>

// One name of a file as a folder on a medium may hold it: not empty, not "." or "..", no
// separator of any system ("/" or "\"), no control character. Anything else is no name we copy.
bool IsPlainFileName(const QString& name);

// The plain files of a folder, by name in code-point order: regular files only (no links, FIFOs,
// sockets, devices or folders), no hidden names (the program's temporaries are hidden), only
// plain file names, and only names the file system spells as text. Every transfer, the packer
// and the store's own walks take their files from here. Nothing when the folder cannot be read;
// folderRead then says so.
QStringList PlainFilesIn(const QString& folder, bool* folderRead = nullptr);

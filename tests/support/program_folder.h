#pragma once

// A temporary program folder with its html and image folders, for tests that put listing files
// in place and look at what is left; and a file marked immutable, which even root cannot delete.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class ProgramFolderTest : public testing::Test {
protected:
    void SetUp() override;

    QString Folder() const { return m_folder.path(); }
    // The path of a file in html.
    QString Html(const QString& name) const;
    // Writes a small file at path.
    static void Put(const QString& path, const QByteArray& bytes = "<HTML>");
    // Writes each name in html.
    void PutAll(const QStringList& names) const;
    // Every entry of html, hidden ones too, by name.
    QStringList Present() const;

private:
    QTemporaryDir m_folder;
};

// Root deletes read-only files and files in read-only folders; an immutable file it cannot. The
// mark is taken off again at the latest when the object goes, so the folder can be removed.
class ImmutableFile {
public:
    explicit ImmutableFile(const QString& path);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    // False where the file system or the user cannot mark a file immutable.
    bool Set() const { return m_set; }
    // Takes the mark off now.
    void Clear();

private:
    bool SetFlag(bool on) const;

    QByteArray m_path;
    bool m_set = false;
};

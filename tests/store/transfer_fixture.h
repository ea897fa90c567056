/*
 * Runs ExportStore and ImportStore against two throwaway directories and lets a test compare the
 * file trees afterwards. Export and Import script the folder answer, then pass a newly built
 * TransferServices whose callback adds to progress lists that keep growing over all transfers of
 * one test. Take turns a directory into a map comparable with ==, while Put and FillStore create
 * files with known bytes and times.
 */
#pragma once

// A temporary program folder and a temporary "medium", scripted folder choices and message
// answers, and export and import over them with the real archiver.

#include "core/program_context.h"
#include "store/file_copy.h"
#include "store/modsfolder.h"
#include "store/store_export.h"
#include "store/store_import.h"
#include "support/scripted_folder_dialog.h"
#include "support/scripted_prompter.h"
#include "support/test_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <vector>

// Starts with the closing bracket, so an expected message needs the opening one and the folder in
// front.
const QString kWritten = QStringLiteral("」\r\nに書き出しました");
const QString kRead = QStringLiteral("」\r\nから読み込みました");
const QString kFromFolders = QStringLiteral("\r\n(フォルダ html と image から)");
const QString kFromArchives = QStringLiteral("\r\n(圧縮ファイル html.lzh と image.lzh から)");
const QString kWrongName = QStringLiteral("フォルダ名が違います");
inline QString NothingToRead(const QString& chosen) {
    return QStringLiteral("「") + chosen +
           QStringLiteral("」\r\nには、フォルダ html も、圧縮ファイル html.lzh と image.lzh も"
                          "ありません");
}
const QString kNoHtmlArchive = QStringLiteral("html.lzhファイルがありません");
const QString kNoImageArchive = QStringLiteral("image.lzhファイルがありません");

struct Stored {
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const Stored&) const = default;
};
using Snapshot = std::map<QString, Stored>; // path below the folder -> content

// GoogleTest calls this when a comparison fails. Only size and time are printed, so two files that
// differ just in their bytes look the same in the output.
inline void PrintTo(const Stored& file, std::ostream* out) {
    *out << file.bytes.size() << " bytes, "
         << file.modified.toString(Qt::ISODateWithMs).toStdString();
}

// Every file below a folder, links and hidden files included.
inline Snapshot Take(const QString& folder) {
    Snapshot files;
    // Directories get no entry, so an empty or missing one goes unnoticed in a comparison.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // Relative keys let snapshots of different folders be compared with each other.
        files[QDir(folder).relativeFilePath(path)] = {ReadAll(path),
                                                      QFileInfo(path).lastModified()};
    }
    return files;
}

inline QDateTime WholeSecond(qint64 secondsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
}

// A failed ASSERT returns from this function only; the calling test runs on. Without a valid time
// the file keeps the moment of writing.
inline void Put(const QString& path, const QByteArray& bytes, const QDateTime& modified = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    // Written out first, so that closing does not stamp the file again.
    ASSERT_TRUE(file.flush());
    if (modified.isValid()) {
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

class StoreTransfer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_program.isValid());
        ASSERT_TRUE(m_medium.isValid());
        ASSERT_TRUE(QDir(Program()).mkdir(QStringLiteral("html")));
        ASSERT_TRUE(QDir(Program()).mkdir(QStringLiteral("image")));
    }

    QString Program() const { return m_program.path(); }
    QString Medium() const { return m_medium.path(); }
    QString OnMedium(const QString& relative) const { return JoinPath(Medium(), relative); }
    QString Html(const QString& name) const { return JoinPath(HtmlFolder(Program()), name); }
    QString Image(const QString& name) const { return JoinPath(ImageFolder(Program()), name); }

    // Listing files and pictures with modification times of whole seconds, as an archive keeps.
    void FillStore() const {
        // 1068649200 is 2003-11-12 15:00 UTC, midnight of the 13th in UTC+9, the date in the name;
        // the next file is 86400 seconds later.
        Put(Html(QStringLiteral("10820031113.htm")), "listing 1108 13", WholeSecond(1068649200));
        Put(Html(QStringLiteral("10820031114.htm")), QByteArray(70000, 'a'),
            WholeSecond(1068735600));
        Put(Html(QStringLiteral("21320031113.htm")), "listing 2113 13\r\n\x82\xa0",
            WholeSecond(1068649260));
        // The length is explicit because the data holds a zero byte: 6 letters and 3 bytes make 9,
        // where a plain C string would end after 6.
        Put(Image(QStringLiteral("a.gif")), QByteArray("GIF89a\0\1\2", 9), WholeSecond(1000000000));
        Put(Image(QStringLiteral("logo.jpg")), QByteArray(5000, '\xff'), WholeSecond(1100000000));
    }
    // Removes only files directly inside the two folders, but the closing check covers the whole
    // program folder, so a file anywhere else in it fails the test.
    void WipeStore() const {
        for (const QString& folder : {HtmlFolder(Program()), ImageFolder(Program())}) {
            for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                ASSERT_TRUE(QFile::remove(JoinPath(folder, name)));
            }
        }
        ASSERT_TRUE(Take(Program()).empty());
    }

    // Values are matched by position, so their order must follow TransferServices. The callback
    // captures this and must not outlive the fixture.
    TransferServices Services() {
        return {Program(),
                m_picker,
                m_prompter,
                nullptr,
                [this](qsizetype done, qsizetype total, const QString& what) {
                    // Both lists grow together: the same index means the same step.
                    m_progress.push_back({done, total});
                    m_progressOf.push_back(what);
                },
                {}};
    }
    TransferResult Export(TransferMode mode, const QString& chosen) {
        m_dialog.setNextDirectory(chosen);
        return ExportStore(Services(), mode, m_rememberedSave);
    }
    TransferResult Import(TransferMode mode, const QString& chosen) {
        m_dialog.setNextDirectory(chosen);
        // Notes how many messages had been shown when the callback ran, which tells what came
        // before it; the number of entries is the number of calls.
        return ImportStore(Services(), mode, m_rememberedLoad,
                           [this] { m_shownBeforeRefresh.push_back(m_prompter.Shown().size()); });
    }

    QTemporaryDir m_program;
    QTemporaryDir m_medium;
    ScriptedFolderDialog m_dialog;
    ScriptedPrompter m_prompter;
    // Must stay declared below the dialog and prompter, since members are initialised in
    // declaration order.
    modSFolder m_picker{m_dialog, m_prompter};
    // A marker value, so that a test can tell an untouched string from one set to empty.
    QString m_rememberedSave = QStringLiteral("(before)");
    QString m_rememberedLoad = QStringLiteral("(before)");
    std::vector<std::pair<qsizetype, qsizetype>> m_progress;
    QStringList m_progressOf; // the archive of each step; empty for copies
    std::vector<qsizetype> m_shownBeforeRefresh;
};

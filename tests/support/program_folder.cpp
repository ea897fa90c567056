/*
 * Gives each test a fresh folder holding html and image, and marks files immutable through their
 * inode flags. SetUp has to make html before Put can write there. An ImmutableFile remembers
 * whether its mark took, and Clear, which the destructor also runs, takes it off only then.
 */
#include "support/program_folder.h"

#include "core/program_context.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

void ProgramFolderTest::SetUp() {
    ASSERT_TRUE(m_folder.isValid());
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("html")));
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("image")));
}

QString ProgramFolderTest::Html(const QString& name) const {
    return ListingPath(Folder(), name);
}

void ProgramFolderTest::Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

void ProgramFolderTest::PutAll(const QStringList& names) const {
    for (const QString& name : names) {
        // A failed assertion returns from Put alone, so the loop still tries the remaining names.
        Put(Html(name));
    }
}

QStringList ProgramFolderTest::Present() const {
    return QDir(HtmlFolder(Folder()))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

ImmutableFile::ImmutableFile(const QString& path) : m_path(QFile::encodeName(path)) {
    m_set = SetFlag(true);
}

ImmutableFile::~ImmutableFile() {
    Clear();
}

void ImmutableFile::Clear() {
    if (m_set) {
        SetFlag(false);
        m_set = false;
    }
}

bool ImmutableFile::SetFlag(bool on) const {
    // The flag calls need only a read descriptor; O_NONBLOCK keeps a FIFO without a writer from
    // blocking the open.
    const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes the one bit in the flags just read, so the file's other attributes survive.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

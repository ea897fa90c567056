/*
 * Sends SIGKILL to a child process, backdates the temporaries found in given folders, and checks
 * after a later start that the paths AgeTemporaries returned are gone.
 */
#include "support/crash_helpers.h"

#include "core/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>

// Returns once the signal is sent, without waiting for the child to end.
void KillNow(QProcess& child, KillReach reach) {
    const auto id = static_cast<pid_t>(child.processId());
    if (child.state() == QProcess::Running && id > 0) {
        ::kill(reach == KillReach::ChildsGroup ? -id : id, SIGKILL);
    }
}

QStringList AgeTemporaries(const QStringList& folders) {
    QStringList found;
    for (const QString& folder : folders) {
        for (const QString& name :
             QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!IsTemporaryName(name)) {
                continue;
            }
            const QString path = folder + u'/' + name;
            QFile file(path);
            // Setting the time needs an open file, and ReadWrite keeps its content where WriteOnly
            // alone would truncate it.
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                                         QFileDevice::FileModificationTime));
            found.append(path);
        }
    }
    return found;
}

void ExpectClearedAtStart(const QStringList& leftBehind) {
    for (const QString& path : leftBehind) {
        EXPECT_FALSE(QFileInfo::exists(path)) << "not cleared at start: " << path.toStdString();
    }
}

/*
 * Checks that InstanceLock admits one holder per folder, tells a refused caller which role holds
 * it, gives the folder free when the holder goes out of scope, and takes over a lock file whose
 * process no longer runs.
 */
#include "platform/instance_lock.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Result = InstanceLock::Result;
using Role = InstanceLock::Role;

TEST(InstanceLock, OneHolderPerFolderAndTheSecondKnowsWhich) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        InstanceLock window(folder.path(), Role::Window);
        ASSERT_EQ(window.TryAcquire(), Result::Acquired);
        EXPECT_EQ(InstanceLock(folder.path(), Role::Harvest).TryAcquire(), Result::HeldByWindow);
        // Still HeldByWindow after the refused harvest attempt: a failed TryAcquire, and the end
        // of the object that made it, leave the holder's lock in place.
        EXPECT_EQ(InstanceLock(folder.path(), Role::Window).TryAcquire(), Result::HeldByWindow);
    }
    {
        InstanceLock harvest(folder.path(), Role::Harvest);
        ASSERT_EQ(harvest.TryAcquire(), Result::Acquired);
        EXPECT_EQ(InstanceLock(folder.path(), Role::Window).TryAcquire(), Result::HeldByHarvest);
    }
    QTemporaryDir other;
    InstanceLock window(folder.path(), Role::Window);
    EXPECT_EQ(window.TryAcquire(), Result::Acquired);
    EXPECT_EQ(InstanceLock(other.path(), Role::Window).TryAcquire(), Result::Acquired);
}

TEST(InstanceLock, LockLeftByADeadProcessIsTakenOver) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile stale(folder.filePath(QStringLiteral("dravolin.lock")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Process ids this large are never handed out on Linux (pid_max is at most 2^22).
    stale.write("99999999\ndravolin\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    // Closing writes out what QFile has buffered, so TryAcquire meets the complete text.
    stale.close();
    EXPECT_EQ(InstanceLock(folder.path(), Role::Window).TryAcquire(), Result::Acquired);
}

} // namespace

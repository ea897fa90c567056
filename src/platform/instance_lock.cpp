#include "instance_lock.h"

#include <QCoreApplication>
#include <QLockFile>

namespace {

// The lock file records who holds it, so a second copy can say what is running.
QString RoleName(InstanceLock::Role role) {
    return role == InstanceLock::Role::Window ? QStringLiteral("dravolin")
                                              : QStringLiteral("dravolin-harvest");
}

} // namespace

InstanceLock::InstanceLock(const QString& programFolder, Role role)
    : m_lock(std::make_unique<QLockFile>(programFolder + QStringLiteral("/dravolin.lock"))),
      m_role(role) {
    // A lock is never stale while its holder lives; QLockFile checks the process id itself.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

InstanceLock::Result InstanceLock::TryAcquire() {
    if (m_lock->isLocked()) {
        return Result::Acquired;
    }
    // QLockFile records the application name; lend it our role for the moment of locking so
    // both programs read the same word whatever their executables are called.
    const QString applicationName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(RoleName(m_role));
    const bool locked = m_lock->tryLock(0);
    QCoreApplication::setApplicationName(applicationName);
    if (locked) {
        return Result::Acquired;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        return Result::Failed;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    m_lock->getLockInfo(&pid, &host, &application);
    return application == RoleName(Role::Harvest) ? Result::HeldByHarvest : Result::HeldByWindow;
}

#include "platform/instance_lock.h"

#include "core/atomic_file.h"
#include "core/program_context.h"

#include <QFile>
#include <QLockFile>

namespace {

// Written beside the lock, so a second copy can say what is running.
QString RoleName(InstanceLock::Role role) {
    return role == InstanceLock::Role::Window ? QStringLiteral("dravolin")
                                              : QStringLiteral("dravolin-harvest");
}

} // namespace

InstanceLock::InstanceLock(const QString& programFolder, Role role)
    : m_lock(std::make_unique<QLockFile>(JoinPath(programFolder, QStringLiteral("dravolin.lock")))),
      m_ownerPath(JoinPath(programFolder, QStringLiteral("dravolin.lock.owner"))), m_role(role) {
    // A lock is never stale while its holder lives; QLockFile checks the process id itself.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() {
    if (m_lock->isLocked()) {
        QFile::remove(m_ownerPath);
        m_lock->unlock();
    }
}

InstanceLock::Result InstanceLock::TryAcquire() {
    if (m_lock->isLocked()) {
        return Result::Acquired;
    }
    if (m_lock->tryLock(0)) {
        // QLockFile records the process name, not our role: say who holds it beside the lock.
        WriteFileAtomically(m_ownerPath, RoleName(m_role).toUtf8());
        return Result::Acquired;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        return Result::Failed;
    }
    QFile owner(m_ownerPath);
    const bool harvest =
        owner.open(QIODevice::ReadOnly) && owner.readAll() == RoleName(Role::Harvest).toUtf8();
    return harvest ? Result::HeldByHarvest : Result::HeldByWindow;
}

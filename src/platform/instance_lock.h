#pragma once

#include <QString>
#include <memory>

class QLockFile;

// One program folder, one user of its store at a time: the window and the headless harvest take
// the same lock file in the program folder.
class InstanceLock final {
public:
    enum class Role { Window, Harvest };
    enum class Result { Acquired, HeldByWindow, HeldByHarvest, Failed };

    InstanceLock(const QString& programFolder, Role role);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Result TryAcquire();

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_ownerPath;
    Role m_role;
};

#pragma once

// For the tests that kill a child at random moments and look at what the next start clears.

#include <QProcess>
#include <QStringList>

enum class KillReach {
    Child,
    ChildsGroup // the child leads its own process group, helpers and all
};

// SIGKILL while the child runs; never to a process id of 0, which would be this test's own group.
void KillNow(QProcess& child, KillReach reach = KillReach::Child);

// The program's temporaries present in folders, each made as old as a crash of long ago.
QStringList AgeTemporaries(const QStringList& folders);

// Each of these temporaries that a kill left is gone: the start since has cleared it.
void ExpectClearedAtStart(const QStringList& leftBehind);

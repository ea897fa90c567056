#pragma once

// dravolin-harvest's exit codes: one outcome each, so a script can tell them apart. The README's
// table is this one.
enum class HarvestExit : int {
    AllHad = 0,         // every page was had
    SomeFailed = 1,     // the harvest ran, but some page, picture or write failed
    Usage = 2,          // unknown option or stray argument
    Busy = 3,           // the folder is in use and the window cannot take the harvest
    FolderUnusable = 4, // the program folder is missing or unusable
    NoRegion = 5,       // no region chosen yet
    ServiceSilent = 6,  // the service stopped answering, or failed every page it was asked
    LayoutUnknown = 7,  // the pages' layout is not recognised
    WaitTooLong = 8,    // the service asked to wait too long, too often or too much in all
    ByteBudget = 9,     // a region's received-bytes budget was exceeded
};

constexpr int ExitCode(HarvestExit exit) {
    return static_cast<int>(exit);
}

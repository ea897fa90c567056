#pragma once

// The LZH archiver layer. It is built into the program, so it can always archive; tests switch
// that off to reach the path where it could not.
bool ArchiverAvailable();
void SetArchiverAvailableForTesting(bool available);

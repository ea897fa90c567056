#include "platform/archiver.h"

namespace {
bool g_available = true;
}

bool ArchiverAvailable() {
    return g_available;
}
void SetArchiverAvailableForTesting(bool available) {
    g_available = available;
}

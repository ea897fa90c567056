#include "platform/archiver.h"

#include <algorithm>
#include <cstring>

int Unlha(void* /*window*/, const char* /*commandLine*/, char* output, std::size_t size) {
    static constexpr char kMessage[] = "not built yet";
    if (output != nullptr && size > 0) {
        const std::size_t length = std::min(size - 1, sizeof kMessage - 1);
        std::memcpy(output, kMessage, length);
        output[length] = '\0';
    }
    return 1;
}

bool BuiltInArchiverAvailability::ArchiverAvailable() const {
    return true;
}

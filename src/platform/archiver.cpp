/*
 * Runs an archiver command line through the lzh code and turns its report into Qt strings, a 0 or
 * 1 result and, for Unlha, UTF-8 text cut to the caller's buffer.
 */
#include "platform/archiver.h"

#include "lzh/archive.h"
#include "lzh/progress.h"

#include <QString>
#include <cstring>

namespace {

// Copies text into output: at most size bytes with the NUL, never half a character.
void WriteOutput(const QString& text, char* output, std::size_t size) {
    if (output == nullptr || size == 0) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::size_t length = std::min(static_cast<std::size_t>(bytes.size()), size - 1);
    if (length < static_cast<std::size_t>(bytes.size())) {
        // A 10xxxxxx byte continues a character, so the cut backs up to its first byte: "aあ" (61
        // E3 81 82) with size 3 goes from length 2 to 1, leaving "a".
        while (length > 0 &&
               (static_cast<unsigned char>(bytes[static_cast<qsizetype>(length)]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(output, bytes.constData(), length);
    output[length] = '\0';
}

} // namespace

ArchiverReport RunArchiver(const char* commandLine) {
    const lzh::Report report =
        lzh::RunCommand(lzh::SplitCommandLine(commandLine != nullptr ? commandLine : ""));
    return {report.ok ? 0 : 1, QString::fromStdString(report.summary),
            QString::fromStdString(report.details), QString::fromStdString(report.warnings)};
}

int Unlha(void* /*window*/, const char* commandLine, char* output, std::size_t size) {
    const ArchiverReport report = RunArchiver(commandLine);
    // Warnings precede details, so a short buffer loses the details first.
    WriteOutput(report.summary + u'\n' + report.warnings + report.details, output, size);
    return report.result;
}

int Unlha(void* window, const char* commandLine, char* output, std::size_t size,
          const std::function<void(std::size_t done, std::size_t total)>& memberDone) {
    // Needs a name to live through the call; a temporary would drop the listener before the
    // command ran.
    const lzh::ScopedProgress listening(memberDone);
    return Unlha(window, commandLine, output, size);
}

bool BuiltInArchiverAvailability::ArchiverAvailable() const {
    return true;
}

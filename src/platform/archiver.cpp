#include "platform/archiver.h"

#include "lzh/archive.h"
#include "lzh/progress.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstring>

namespace {

// Arguments separated by spaces; double quotes keep spaces inside one.
QStringList SplitCommandLine(const QString& line) {
    QStringList arguments;
    QString current;
    bool quoted = false;
    bool started = false;
    for (const QChar c : line) {
        if (c == u'"') {
            quoted = !quoted;
            started = true;
        } else if ((c == u' ' || c == u'\t') && !quoted) {
            if (started) {
                arguments.append(current);
                current.clear();
                started = false;
            }
        } else {
            current += c;
            started = true;
        }
    }
    if (started) {
        arguments.append(current);
    }
    return arguments;
}

QString WithExtension(const QString& archive) {
    return archive.endsWith(QStringLiteral(".lzh"), Qt::CaseInsensitive)
               ? archive
               : archive + QStringLiteral(".lzh");
}

lzh::Report RunCommand(const QStringList& arguments) {
    const QString usage =
        QStringLiteral("使い方: a 書庫 パターン | e 書庫 フォルダ | l 書庫 | t 書庫");
    if (arguments.isEmpty()) {
        return lzh::Failure(usage);
    }
    const QString command = arguments[0].toLower();
    if (command == u"a" && arguments.size() == 3) {
        const QFileInfo pattern(arguments[2]);
        return lzh::Pack(WithExtension(arguments[1]), pattern.path(), pattern.fileName());
    }
    if (command == u"e" && (arguments.size() == 2 || arguments.size() == 3)) {
        const QString folder = arguments.size() == 3 ? arguments[2] : QDir::currentPath();
        return lzh::Extract(arguments[1], folder);
    }
    if (command == u"l" && arguments.size() == 2) {
        return lzh::List(arguments[1]);
    }
    if (command == u"t" && arguments.size() == 2) {
        return lzh::Test(arguments[1]);
    }
    return lzh::Failure(usage);
}

// Copies text into output: at most size bytes with the NUL, never half a character.
void WriteOutput(const QString& text, char* output, std::size_t size) {
    if (output == nullptr || size == 0) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::size_t length = std::min(static_cast<std::size_t>(bytes.size()), size - 1);
    if (length < static_cast<std::size_t>(bytes.size())) {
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
    const QString line = commandLine != nullptr ? QString::fromUtf8(commandLine) : QString();
    const lzh::Report report = RunCommand(SplitCommandLine(line));
    return {report.ok ? 0 : 1, report.summary, report.details, report.warnings};
}

int Unlha(void* /*window*/, const char* commandLine, char* output, std::size_t size) {
    const ArchiverReport report = RunArchiver(commandLine);
    WriteOutput(report.summary + u'\n' + report.warnings + report.details, output, size);
    return report.result;
}

int Unlha(void* window, const char* commandLine, char* output, std::size_t size,
          const std::function<void(std::size_t done, std::size_t total)>& memberDone) {
    const lzh::ScopedProgress listening(memberDone);
    return Unlha(window, commandLine, output, size);
}

bool BuiltInArchiverAvailability::ArchiverAvailable() const {
    return true;
}

#include "platform/command_line.h"

#include <QCommandLineParser>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <langinfo.h>
#include <optional>

namespace {

// The locale's charset, when it is one Qt converts and not UTF-8 itself.
std::optional<QByteArray> NarrowCharset() {
    const QByteArray name(::nl_langinfo(CODESET));
    if (name.isEmpty() || name.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
        name.compare("ANSI_X3.4-1968", Qt::CaseInsensitive) == 0) {
        // An ASCII locale (C, POSIX) takes UTF-8 as the programs have always done.
        return std::nullopt;
    }
    if (!QStringDecoder(name.constData()).isValid()) {
        return std::nullopt;
    }
    return name;
}

} // namespace

QStringList TerminalArguments(int argc, char** argv) {
    const std::optional<QByteArray> charset = NarrowCharset();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        if (charset) {
            QStringDecoder decoder(charset->constData());
            arguments.append(decoder.decode(QByteArrayView(argv[i])));
        } else {
            arguments.append(QString::fromUtf8(argv[i]));
        }
    }
    return arguments;
}

QByteArray ToTerminal(const QString& text) {
    const std::optional<QByteArray> charset = NarrowCharset();
    if (!charset) {
        return text.toUtf8();
    }
    QStringEncoder encoder(charset->constData(), QStringConverter::Flag::Default);
    return encoder.encode(text);
}

QString FolderFromTerminal(const QString& argument) {
    return QFile::decodeName(ToTerminal(argument));
}

QString OptionAsTyped(const QStringList& arguments, const QString& name) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--") {
            break;
        }
        if (!argument.startsWith(u'-') || argument.size() < 2) {
            continue;
        }
        const qsizetype dashes = argument.startsWith(u"--") ? 2 : 1;
        QString typed = argument.section(u'=', 0, 0);
        if (typed.mid(dashes) == name) {
            return typed;
        }
        // One letter among short options given together ("-qx").
        if (dashes == 1 && name.size() == 1 && typed.contains(name)) {
            return u'-' + name;
        }
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString ParseFailureText(const QCommandLineParser& parser, const QStringList& arguments) {
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty()) {
        return parser.errorText();
    }
    return QStringLiteral("そのオプションはありません: ") +
           OptionAsTyped(arguments, unknown.constFirst());
}

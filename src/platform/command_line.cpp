/*
 * Converts between the terminal's bytes and QString, and words a failed parse. TerminalArguments
 * decodes what was typed; ToTerminal is the way back, which FolderFromTerminal uses to recover the
 * typed bytes. ParseFailureText gets the spelling of an unknown option from OptionAsTyped.
 */
#include "platform/command_line.h"

#include "core/posix/terminal_charset.h"

#include <QCommandLineParser>
#include <QFile>
#include <string_view>

QStringList TerminalArguments(int argc, char** argv) {
    const bool narrow = posix::NarrowTerminalCharset().has_value();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(narrow ? QString::fromStdString(posix::FromTerminalCharset(argv[i]))
                                : QString::fromUtf8(argv[i]));
    }
    return arguments;
}

QByteArray ToTerminal(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return QByteArray::fromStdString(
        posix::ToTerminalCharset(std::string_view(utf8.constData(), utf8.size())));
}

// Encoding the argument again undoes TerminalArguments; the bytes are then read by Qt's file-name
// rules, which may differ from the terminal's charset.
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
        // A value given with the option is cut off: "--bogus=3" leaves "--bogus", which matches
        // the name "bogus" after its two dashes.
        QString typed = argument.section(u'=', 0, 0);
        if (typed.mid(dashes) == name) {
            return typed;
        }
        // One letter among short options given together ("-qx").
        if (dashes == 1 && name.size() == 1 && typed.contains(name)) {
            return u'-' + name;
        }
    }
    // Not found among the words: the dashes are chosen by the name's length.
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

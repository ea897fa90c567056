#pragma once
// What the command-line tools share of the terminal: its charset for the words given and the
// lines printed, and options named as they were typed.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The arguments decoded in the terminal's charset (the locale's, EUC-JP under ja_JP.EUC-JP),
// or as UTF-8 where the locale names none or one the C library does not convert. Call after the
// application object exists: it sets the locale from the environment.
QStringList TerminalArguments(int argc, char** argv);

// A text for the terminal, in its charset; a character the charset lacks becomes "?".
QByteArray ToTerminal(const QString& text);

// A folder given on the command line: the bytes typed are the folder's name, whatever the
// terminal's charset.
QString FolderFromTerminal(const QString& argument);

// An option the parser did not know, as the user typed it ("--bogus", "-x"): the parser names it
// without its dashes.
QString OptionAsTyped(const QStringList& arguments, const QString& name);

class QCommandLineParser;
// Why a parse failed, as the tools say it: the first unknown option as typed, or the parser's
// own text for any other fault.
QString ParseFailureText(const QCommandLineParser& parser, const QStringList& arguments);

#pragma once

#include "view/html_navigator.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUrl>

// What the page of our own shown in place of a local file needs to know of the program.
struct MissingPageContext {
    QString programFolder;
    QString listingBase; // the listing service's base address ("Url"/"listing")
    QDate today;
};

// A page of our own: UTF-8 HTML with no script, the title escaped, the body as given (made of
// OwnParagraphHtml and other escaped pieces).
QString OwnPageHtml(const QString& title, const QString& body);
QString OwnParagraphHtml(const QString& text);

// The page shown in the pane where a local file cannot be shown (missing, or not a regular file):
// it says in Japanese what is missing and what to do, and offers a programme's page at the
// listing service as a plain link. UTF-8 HTML with no script; every outside text is escaped.
QByteArray MissingPageHtml(const QUrl& address, LocalFileStamp::Kind kind,
                           const MissingPageContext& context);

// The listing service's address for a local address that a stored listing's link leads to (the
// service's own paths, absolute or relative to the listing), or nothing.
QString ServiceAddressFor(const QUrl& address, const MissingPageContext& context);

// What copying a link's address in a pane gives: the address that opens elsewhere. A stored
// listing's is its page at the listing service (the hour kept), the service's own paths are the
// service's, any other address stays as it is.
QString LinkAddressToCopy(const QUrl& address, const MissingPageContext& context);

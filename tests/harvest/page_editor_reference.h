#pragma once

// The page editor's rules written out one byte at a time, with none of the editor's shortcuts:
// what the editor's output is checked against, by the tests and by the fuzzer.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string_view>

namespace page_editor_reference {

// Straight from the definition: one position at a time, the current state's marker tested at
// each, chained states tested at the same position.
inline bool NaiveMatch(const QByteArray& buffer, qsizetype p, std::string_view marker) {
    if (p + static_cast<qsizetype>(marker.size()) > buffer.size()) {
        return false;
    }
    for (size_t i = 0; i < marker.size(); ++i) {
        char c = buffer[p + static_cast<qsizetype>(i)];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
        char m = marker[i];
        if (m >= 'A' && m <= 'Z') {
            m = static_cast<char>(m + 32);
        }
        if (c != m) {
            return false;
        }
    }
    return true;
}

inline QByteArray NaiveKeepListingSection(const QByteArray& page) {
    QByteArray out;
    int state = 1;
    bool copying = true;
    for (qsizetype p = 0; p < page.size(); ++p) {
        if (state == 1 && NaiveMatch(page, p, "<!--- HEADER -->")) {
            copying = false;
            state = 2;
        }
        if (state == 2 && NaiveMatch(page, p, "<!--- navi-->")) {
            copying = true;
            state = 3;
        }
        if (state == 3 && NaiveMatch(page, p, "<!--- link-->")) {
            copying = false;
            state = 4;
        }
        if (state == 4 && NaiveMatch(page, p, "</center>")) {
            break;
        }
        if (copying) {
            out += page[p];
        }
    }
    return out;
}

inline QByteArray NaiveAnchorHoursAndPictures(const QByteArray& in, QStringList& list3) {
    QByteArray out;
    const qsizetype n = in.size();
    for (qsizetype p = 0; p < n; ++p) {
        if (NaiveMatch(in, p, "<font color=''><small>")) {
            out += "<font color=''><small><A NAME='L";
            if (p + 22 < n) {
                out += in[p + 22];
            }
            if (p + 23 < n && in[p + 23] != '<') {
                out += in[p + 23];
            }
            out += "'>";
            p += 22;
        }
        if (NaiveMatch(in, p, "src=")) {
            QByteArray address;
            qsizetype q = p + 10;
            while (q < n && in[q] != '\'') {
                address += in[q++];
            }
            if (!address.isEmpty() && !list3.contains(QString::fromLatin1(address))) {
                list3 += QString::fromLatin1(address);
            }
            p = q;
            out += "src='../image/" + address.mid(address.lastIndexOf('/') + 1);
        }
        if (p < n && in[p] != '\0') {
            out += in[p];
        }
    }
    return out;
}

} // namespace page_editor_reference

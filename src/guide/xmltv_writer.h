#pragma once

#include "guide/output_buffer.h"
#include "guide/programme.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QTemporaryFile>

class QIODevice;

namespace guide {

// An XMLTV guide written one programme at a time. A guide names its channels before its
// programmes, and a reader refuses a channel without programmes, so the programmes wait in a
// spool file (in spoolFolder) while their channels are gathered; Finish writes the channels, then
// the spool, so memory stays small whatever the scope.
class XmltvWriter final {
public:
    XmltvWriter(QIODevice& device, const QString& spoolFolder);
    XmltvWriter(const XmltvWriter&) = delete;
    XmltvWriter& operator=(const XmltvWriter&) = delete;

    void WriteProgramme(const Programme& programme);
    // False when anything could not be written, here or to the spool.
    bool Finish();
    qsizetype ProgrammeCount() const { return m_programmes; }

private:
    struct Channel {
        QByteArray id;
        QString name;
        QString nameWithRegion;
    };
    const QByteArray& ChannelIdOf(const Programme& programme);
    void WriteHead(OutputBuffer& out) const;

    QIODevice& m_device;
    QTemporaryFile m_spoolFile;
    OutputBuffer m_spool;
    bool m_spoolOpen = false;
    QList<Channel> m_channels;
    QSet<QByteArray> m_channelIds;
    // The last programme's channel: a listing gives many programmes of one channel in a row.
    BandNumber m_lastBand = -1;
    RegionNumber m_lastRegion = -1;
    QString m_lastChannel;
    QByteArray m_lastId;
    qsizetype m_programmes = 0;
};

} // namespace guide

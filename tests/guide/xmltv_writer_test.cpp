/*
 * Exports the fixture's rows through guide::XmltvWriter into a temporary folder and checks the
 * file in two ways: an external validator judges it against the DTD, and Parse reads it back into
 * plain structs that are compared with the rows. Programmes are matched to rows by position, so
 * the tests rely on the writer keeping the order in which it was given them. Channel ids are
 * compared between two exports whose dates lie a week apart. The last test writes to a device
 * without room and expects Finish to report it.
 */
#include "guide/xmltv_writer.h"
#include "guide_fixture.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <map>
#include <tuple>

namespace {

using namespace guide_fixture;

// Times stay as the attribute's raw text, so a comparison covers the offset too. An absent
// attribute or element reads as an empty string.
struct ReadProgramme {
    QString start;
    QString stop;
    QString channel;
    QHash<QString, QString> texts; // child element -> its text
    // Direct children in document order, repeats included; texts can show neither, since a
    // repeated name there keeps its last text only.
    QStringList elements;
    QString stereo;
};

struct ReadGuide {
    QList<std::pair<QString, QStringList>> channels; // id, display names
    QList<ReadProgramme> programmes;
};

// The guide as a reader sees it.
ReadGuide Parse(const QByteArray& bytes) {
    ReadGuide guide;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        // The root element matches neither branch below, so the walk simply steps into it and
        // meets the channels and programmes as they come.
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"channel") {
            QStringList names;
            const QString id = xml.attributes().value(QLatin1StringView("id")).toString();
            // readElementText consumes the closing tag, which leaves the reader ready for the next
            // sibling; the loop ends at the parent's own closing tag.
            while (xml.readNextStartElement()) {
                names.append(xml.readElementText());
            }
            guide.channels.append({id, names});
        } else if (xml.name() == u"programme") {
            ReadProgramme p;
            p.start = xml.attributes().value(QLatin1StringView("start")).toString();
            p.stop = xml.attributes().value(QLatin1StringView("stop")).toString();
            p.channel = xml.attributes().value(QLatin1StringView("channel")).toString();
            while (xml.readNextStartElement()) {
                const QString name = xml.name().toString();
                p.elements.append(name);
                // audio holds its value in a child element. Reading it as plain text would raise a
                // reader error, so it is entered instead, and its inner loop must run to audio's
                // closing tag before the outer loop can go on.
                if (name == u"audio") {
                    while (xml.readNextStartElement()) {
                        p.stereo = xml.readElementText();
                    }
                } else {
                    p.texts.insert(name, xml.readElementText());
                }
            }
            guide.programmes.append(p);
        }
    }
    // atEnd is also true after an error, so a malformed file ends the loop early with a partial
    // guide; this check tells the two apart.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return guide;
}

class XmltvWriterTest : public testing::Test {
protected:
    // Failures here do not stop the test: the path comes back even if writing failed. Opening
    // truncates, so two exports in one test need different names.
    QString Export(const std::vector<Row>& rows, const QString& name) {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        guide::XmltvWriter writer(file, m_folder.path());
        for (const Row& row : rows) {
            writer.WriteProgramme(row.programme);
        }
        EXPECT_TRUE(writer.Finish());
        // Closed before the path is returned, so that whoever opens the file by name, the
        // validator process included, finds all its bytes.
        file.close();
        return path;
    }

    // The DTD Debian ships, so the validator asks no network for it.
    static ToolRun Validate(const QString& path) {
        return RunTool(
            QStringLiteral("tv_validate_file"),
            {QStringLiteral("--dtd-file"), QStringLiteral("/usr/share/xmltv/xmltv.dtd"), path});
    }

    // Each test gets its own fixture object and so its own folder, removed with its contents when
    // the test ends.
    QTemporaryDir m_folder;
};

TEST_F(XmltvWriterTest, EveryProgrammeHasItsTimesTextsAndMarksInTheOrderTheValidatorAccepts) {
    const std::vector<Row> rows = Rows();
    const QString path = Export(rows, QStringLiteral("guide.xml"));
    const ToolRun validation = Validate(path);
    EXPECT_EQ(validation.exitCode, 0)
        << validation.out.toStdString() << validation.err.toStdString();
    // It names what it warns of, and says nothing more when nothing is wrong.
    EXPECT_EQ(validation.out.trimmed(), QByteArray("Validated ok."))
        << validation.out.toStdString();

    const ReadGuide guide = Parse(ReadAll(path));
    // Fatal, because the loop below indexes the programmes by row number.
    ASSERT_EQ(guide.programmes.size(), qsizetype(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const ReadProgramme& read = guide.programmes[qsizetype(i)];
        SCOPED_TRACE(row.name);
        // The offset is written out: a file without it would still pass the validator.
        EXPECT_EQ(read.start, QString::fromLatin1(row.start) + QStringLiteral(" +0900"));
        EXPECT_EQ(read.stop, QString::fromLatin1(row.stop) + QStringLiteral(" +0900"));
        QStringList elements;
        for (const char* element : row.elements) {
            elements.append(QString::fromLatin1(element));
        }
        // Checks presence and order. The text comparisons below cannot: value() gives an empty
        // string both for a missing element and for an empty one.
        EXPECT_EQ(read.elements, elements);
        EXPECT_EQ(read.texts.value(QStringLiteral("title")), row.programme.title);
        EXPECT_EQ(read.texts.value(QStringLiteral("episode-num")), Text(row.episode));
        EXPECT_EQ(read.texts.value(QStringLiteral("desc")), row.programme.text);
        EXPECT_EQ(read.texts.value(QStringLiteral("url")), row.programme.detail);
        EXPECT_EQ(read.stereo, QString::fromLatin1(row.stereo));
    }
}

TEST_F(XmltvWriterTest, AChannelKeepsItsIdOnEveryDayAndNoTwoChannelsShareOne) {
    const std::vector<Row> rows = Rows();
    // The same channels a week later, in an export of their own.
    std::vector<Row> later = rows;
    for (Row& row : later) {
        row.programme.date = row.programme.date.addDays(7);
        row.programme.start = row.programme.start.addDays(7);
        row.programme.stop = row.programme.stop.addDays(7);
    }
    const ReadGuide first = Parse(ReadAll(Export(rows, QStringLiteral("first.xml"))));
    const ReadGuide second = Parse(ReadAll(Export(later, QStringLiteral("second.xml"))));
    ASSERT_EQ(first.programmes.size(), qsizetype(rows.size()));
    ASSERT_EQ(second.programmes.size(), qsizetype(rows.size()));

    // At least two parts joined by single dots, each of ASCII letters, digits or hyphens: "a.b"
    // passes, "a" and "a..b" do not.
    const QRegularExpression form(QStringLiteral("^[-a-zA-Z0-9]+(\\.[-a-zA-Z0-9]+)+$"));
    std::map<std::tuple<BandNumber, RegionNumber, QString>, QString> idOf;
    QHash<QString, int> owners;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const guide::Programme& p = rows[i].programme;
        const QString id = first.programmes[qsizetype(i)].channel;
        SCOPED_TRACE(rows[i].name);
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        EXPECT_EQ(second.programmes[qsizetype(i)].channel, id);
        // Rows that agree in band, region and channel name count as one channel; the same name in
        // another region is a different one.
        const auto key = std::make_tuple(p.band, p.region, p.channel);
        if (const auto known = idOf.find(key); known != idOf.end()) {
            EXPECT_EQ(known->second, id);
        } else {
            idOf.emplace(key, id);
            // Counted once per channel, not per row: a channel with three rows still gives its id
            // 1, while two channels sharing an id give it 2.
            ++owners[id];
        }
    }
    for (auto owner = owners.cbegin(); owner != owners.cend(); ++owner) {
        EXPECT_EQ(owner.value(), 1) << owner.key().toStdString();
    }

    // One channel element per channel, named as shown and with its region.
    ASSERT_EQ(first.channels.size(), qsizetype(idOf.size()));
    for (const auto& [key, id] : idOf) {
        const auto channel = std::find_if(first.channels.cbegin(), first.channels.cend(),
                                          [&](const auto& c) { return c.first == id; });
        ASSERT_NE(channel, first.channels.cend()) << id.toStdString();
        // The order matters: the bare name comes first, then the name followed by a space and the
        // region.
        EXPECT_EQ(channel->second,
                  QStringList({std::get<2>(key), std::get<2>(key) + QLatin1Char(' ') +
                                                     RegionNames(std::get<1>(key))}));
    }
}

TEST_F(XmltvWriterTest, AFullDiskIsAFailureNotAGuide) {
    QFile full(QStringLiteral("/dev/full"));
    // This device opens normally but fails every write for lack of space. Unbuffered, the failure
    // comes back from the write itself and not from a later flush.
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    guide::XmltvWriter writer(full, m_folder.path());
    for (const Row& row : Rows()) {
        writer.WriteProgramme(row.programme);
    }
    EXPECT_FALSE(writer.Finish());
}

} // namespace

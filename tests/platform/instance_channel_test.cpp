#include "platform/instance_channel.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The event loop the server and its sockets run on, for one test.
struct CoreApplication {
    int argc = 1;
    char name[22] = "instance_channel_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

// Answers every ask with an echo, on this thread's event loop, while a blocking caller runs on
// its own thread as the tools do; the caller's answer, or nothing.
std::optional<QJsonObject> AskAcross(InstanceServer& server, const QString& folder) {
    QObject::connect(&server, &InstanceServer::Asked,
                     [](InstanceConnection* connection, const QJsonObject& message) {
                         connection->Send({{QStringLiteral("echo"), message}});
                     });
    std::optional<QJsonObject> answer;
    QEventLoop loop;
    // A caller that never ends fails the test instead of holding it.
    QTimer::singleShot(10000, &loop, [&loop] { loop.quit(); });
    std::thread caller([&folder, &answer, &loop] {
        InstanceClient client;
        if (client.Connect(folder, 5000) &&
            client.Send({{QStringLiteral("ask"), QStringLiteral("raise")}}, 5000)) {
            answer = client.Receive(5000);
        }
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    caller.join();
    return answer;
}

// One folder, one socket: the same however the folder is named, another for another folder,
// and always short enough for a socket's path, however deep the folder.
TEST(InstanceChannel, OneSocketPathPerFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("tv"));
    const QString deep = root.filePath(QString(200, u'd'));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QFile::link(folder, root.filePath(QStringLiteral("link"))));
    EXPECT_EQ(InstanceChannelPath(folder), InstanceChannelPath(folder + QStringLiteral("/")));
    EXPECT_EQ(InstanceChannelPath(folder),
              InstanceChannelPath(root.filePath(QStringLiteral("link"))));
    EXPECT_NE(InstanceChannelPath(folder), InstanceChannelPath(deep));
    EXPECT_LT(QFile::encodeName(InstanceChannelPath(deep)).size(), 108);
}

// A message and its answer cross, and a caller finds no one once the server is gone.
TEST(InstanceChannel, AskAndAnswer) {
    const CoreApplication app;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto server = std::make_unique<InstanceServer>(folder.path());
    ASSERT_TRUE(server->Listen());
    const std::optional<QJsonObject> answer = AskAcross(*server, folder.path());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value(QStringLiteral("echo")).toObject().value(QStringLiteral("ask")),
              QStringLiteral("raise"));

    server.reset();
    InstanceClient late;
    EXPECT_FALSE(late.Connect(folder.path(), 1000));
}

} // namespace

namespace {

enum class Planted { Nothing, Ours, AnotherUsers, OpenToOthers, LinkToOurs };

struct PlaceRow {
    const char* name;
    Planted planted;
    bool workedAround; // the socket is elsewhere, and the note says why
};

// Without a runtime folder the socket's folder under /tmp is ours alone; one that another user
// holds (or anyone may enter) is said and passed by, never a channel silently lost.
class ChannelPlaceTest : public testing::TestWithParam<PlaceRow> {
protected:
    void SetUp() override {
        const QString runtime = QStringLiteral("/run/user/") + QString::number(::getuid());
        if (QFileInfo(runtime).isDir()) {
            GTEST_SKIP() << "the user has a runtime folder";
        }
        ASSERT_TRUE(m_root.isValid());
        m_saved = {qgetenv("TMPDIR"), qgetenv("XDG_CACHE_HOME"), qgetenv("XDG_RUNTIME_DIR")};
        qputenv("TMPDIR", QFile::encodeName(m_root.filePath(QStringLiteral("tmp"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("cache"))));
        qunsetenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("tmp")));
    }
    void TearDown() override {
        const char* names[] = {"TMPDIR", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
        for (std::size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i].isEmpty()) {
                qunsetenv(names[i]);
            } else {
                qputenv(names[i], m_saved[i]);
            }
        }
    }
    QString Shared() const {
        return m_root.filePath(QStringLiteral("tmp/dravolin-") + QString::number(::getuid()));
    }

    QTemporaryDir m_root;
    std::array<QByteArray, 3> m_saved;
};

TEST_P(ChannelPlaceTest, SocketFolderIsOursAloneAndTheChannelWorks) {
    const QByteArray shared = QFile::encodeName(Shared());
    switch (GetParam().planted) {
    case Planted::Nothing:
        break;
    case Planted::Ours:
        ASSERT_EQ(::mkdir(shared.constData(), 0700), 0);
        break;
    case Planted::AnotherUsers:
        if (::getuid() != 0) {
            GTEST_SKIP() << "only root can give a folder to another user";
        }
        ASSERT_EQ(::mkdir(shared.constData(), 0700), 0);
        ASSERT_EQ(::chown(shared.constData(), 65534, 65534), 0);
        break;
    case Planted::OpenToOthers:
        ASSERT_EQ(::mkdir(shared.constData(), 0700), 0);
        ASSERT_EQ(::chmod(shared.constData(), 0777), 0);
        break;
    case Planted::LinkToOurs:
        ASSERT_EQ(
            ::mkdir(QFile::encodeName(m_root.filePath(QStringLiteral("mine"))).constData(), 0700),
            0);
        ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("mine")), Shared()));
        break;
    }
    const CoreApplication app;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const ChannelPlace place = InstanceChannelPlace(folder.path());
    EXPECT_EQ(place.path.startsWith(Shared() + u'/'), !GetParam().workedAround)
        << place.path.toStdString();
    EXPECT_EQ(place.note.contains(Shared()), GetParam().workedAround) << place.note.toStdString();
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(place.path).path()).constData(), &status), 0);
    EXPECT_EQ(status.st_uid, ::getuid());
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    InstanceServer server(folder.path());
    ASSERT_TRUE(server.Listen()) << server.Note().toStdString();
    EXPECT_EQ(server.Note(), place.note);
    const std::optional<QJsonObject> answer = AskAcross(server, folder.path());
    ASSERT_TRUE(answer.has_value());
}

INSTANTIATE_TEST_SUITE_P(Folders, ChannelPlaceTest,
                         testing::Values(PlaceRow{"Nothing", Planted::Nothing, false},
                                         PlaceRow{"OursAlready", Planted::Ours, false},
                                         PlaceRow{"AnotherUsers", Planted::AnotherUsers, true},
                                         PlaceRow{"OpenToOthers", Planted::OpenToOthers, true},
                                         PlaceRow{"LinkToAFolderOfOurs", Planted::LinkToOurs,
                                                  true}),
                         RowName());

// Callers beyond the bound, and a caller whose line never ends, are let go; the others and the
// next caller are still heard.
TEST(InstanceChannel, CallersAndTheirLinesAreBounded) {
    const CoreApplication app;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    InstanceServer server(folder.path());
    ASSERT_TRUE(server.Listen());
    const QString path = InstanceChannelPath(folder.path());
    constexpr int kCallers = kMaxChannelConnections + 12;
    std::vector<std::unique_ptr<QLocalSocket>> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.push_back(std::make_unique<QLocalSocket>());
        callers.back()->connectToServer(path);
    }
    const auto gone = [&] {
        return std::count_if(callers.cbegin(), callers.cend(), [](const auto& caller) {
            return caller->state() == QLocalSocket::UnconnectedState;
        });
    };
    QElapsedTimer waited;
    waited.start();
    while (gone() < kCallers - kMaxChannelConnections && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(gone(), kCallers - kMaxChannelConnections);

    // One of those heard sends a line that never ends: it is let go too.
    const auto heard = std::find_if(callers.begin(), callers.end(), [](const auto& caller) {
        return caller->state() == QLocalSocket::ConnectedState;
    });
    ASSERT_NE(heard, callers.end());
    (*heard)->write(QByteArray(kMaxAskedLine * 4, 'x'));
    waited.restart();
    while ((*heard)->state() != QLocalSocket::UnconnectedState && waited.elapsed() < 10000) {
        (*heard)->waitForBytesWritten(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ((*heard)->state(), QLocalSocket::UnconnectedState);
    callers.clear();
    waited.restart();
    while (server.Connections() > 0 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(AskAcross(server, folder.path()).has_value());
}

} // namespace

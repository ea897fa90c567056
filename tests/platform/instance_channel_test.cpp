#include "platform/instance_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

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
    int argc = 1;
    char name[] = "instance_channel_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto server = std::make_unique<InstanceServer>(folder.path());
    ASSERT_TRUE(server->Listen());
    QObject::connect(server.get(), &InstanceServer::Asked,
                     [](InstanceConnection* connection, const QJsonObject& message) {
                         connection->Send({{QStringLiteral("echo"), message}});
                     });
    std::optional<QJsonObject> answer;
    std::atomic<bool> done = false;
    // The caller blocks as the tools do; the server answers from this thread's event loop.
    std::thread caller([&folder, &answer, &done] {
        InstanceClient client;
        if (client.Connect(folder.path(), 5000) &&
            client.Send({{QStringLiteral("ask"), QStringLiteral("raise")}}, 5000)) {
            answer = client.Receive(5000);
        }
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    caller.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value(QStringLiteral("echo")).toObject().value(QStringLiteral("ask")),
              QStringLiteral("raise"));

    server.reset();
    InstanceClient late;
    EXPECT_FALSE(late.Connect(folder.path(), 1000));
}

} // namespace

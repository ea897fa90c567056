#pragma once

// A server on loopback that answers every request with the same bytes, as they are, and then
// closes the connection, or resets it: for replies no HTTP library would send (a broken header,
// a bare HTTP/0.9 body, a body cut short) and for a service that tears every transfer down.
#include "support/loopback_listener.h"

#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class RawReplyServer {
public:
    enum class Close { Orderly, Reset };

    RawReplyServer(QByteArray reply, Close close) : m_reply(std::move(reply)), m_close(close) {
        m_listener = ListenOnLoopback(m_port);
        if (m_listener < 0) {
            return;
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawReplyServer() {
        m_stopping = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }
    RawReplyServer(const RawReplyServer&) = delete;
    RawReplyServer& operator=(const RawReplyServer&) = delete;

    int Port() const { return m_port; }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    // Requests read whole, each answered.
    int Requests() const { return m_requests; }

private:
    void Serve() {
        constexpr int kPollMs = 10;
        while (!m_stopping) {
            pollfd watched{m_listener, POLLIN, 0};
            if (::poll(&watched, 1, kPollMs) <= 0) {
                continue;
            }
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                Answer(connection);
            }
        }
    }

    // One request per connection: read to the blank line, answer, close.
    void Answer(int connection) {
        constexpr int kReadPollMs = 1000;
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n") && !m_stopping) {
            pollfd watched{connection, POLLIN, 0};
            if (::poll(&watched, 1, kReadPollMs) <= 0) {
                break;
            }
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<qsizetype>(got));
            // A TLS handshake never ends in a blank line: it is answered as it is.
            if (request.startsWith('\x16')) {
                break;
            }
        }
        if (request.contains("\r\n\r\n")) {
            ++m_requests;
            if (m_close == Close::Orderly) {
                qsizetype sent = 0;
                while (sent < m_reply.size()) {
                    const ssize_t put =
                        ::send(connection, m_reply.constData() + sent,
                               static_cast<size_t>(m_reply.size() - sent), MSG_NOSIGNAL);
                    if (put <= 0) {
                        break;
                    }
                    sent += put;
                }
            }
        }
        if (request.startsWith('\x16')) {
            ::send(connection, m_reply.constData(), static_cast<size_t>(m_reply.size()),
                   MSG_NOSIGNAL);
        }
        if (m_close == Close::Reset) {
            const linger abort{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(connection);
    }

    QByteArray m_reply;
    Close m_close;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

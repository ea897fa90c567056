#pragma once

// A server on loopback that reads requests and answers none of them while it holds, like a
// service that takes seconds per answer, and notes when each client closes its connection.
#include "support/loopback_listener.h"

#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class HoldingServer {
public:
    HoldingServer() {
        m_listener = ListenOnLoopback(m_port);
        if (m_listener < 0) {
            return;
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~HoldingServer() {
        m_stopping = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (const Connection& connection : m_connections) {
            ::close(connection.socket);
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }
    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    int Accepted() const { return m_accepted; }
    int Requests() const { return m_requests; }
    // Connections the client has not closed yet.
    int Open() const { return m_open; }

private:
    struct Connection {
        int socket = -1;
        bool open = true;
    };

    // One thread polls the listener and every connection: a request is read and held; a read
    // of nothing is the client closing.
    void Serve() {
        constexpr int kPollMs = 10;
        while (!m_stopping) {
            std::vector<pollfd> watched{{m_listener, POLLIN, 0}};
            for (const Connection& connection : m_connections) {
                if (connection.open) {
                    watched.push_back({connection.socket, POLLIN, 0});
                }
            }
            if (::poll(watched.data(), watched.size(), kPollMs) <= 0) {
                continue;
            }
            if ((watched[0].revents & POLLIN) != 0) {
                const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted >= 0) {
                    m_connections.push_back({accepted, true});
                    ++m_accepted;
                    ++m_open;
                }
            }
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents == 0) {
                    continue;
                }
                char buffer[4096];
                const ssize_t read = ::recv(watched[i].fd, buffer, sizeof buffer, 0);
                if (read > 0) {
                    // Requests are small and come whole: one read, one request.
                    ++m_requests;
                    continue;
                }
                for (Connection& connection : m_connections) {
                    if (connection.socket == watched[i].fd && connection.open) {
                        connection.open = false;
                        --m_open;
                    }
                }
            }
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::vector<Connection> m_connections; // the serving thread's alone
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_open{0};
};

#pragma once

// A small HTTP server on loopback that answers fixed bodies by path, for cases the sample
// listing service has no page for (exact lengths, equal picture names under other folders).
#include <QString>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/tcp.h>
#include <string>
#include <thread>

class LoopbackServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string type;
    };

    LoopbackServer() {
        m_server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& reply) {
            ++m_requests;
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_answers.find(request.path);
            if (found == m_answers.end()) {
                reply.set_content("short", "text/html");
                return;
            }
            reply.status = found->second.status;
            reply.set_content(found->second.body, found->second.type);
        });
        // Stopping waits for idle kept-alive connections this long.
        m_server.set_keep_alive_timeout(1);
        m_server.set_socket_options([](socket_t socket) {
            int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            // Accepted sockets inherit it: small answers then do not wait on delayed ACKs.
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LoopbackServer() {
        m_server.stop();
        m_thread.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void Serve(const std::string& path, std::string body, int status = 200,
               std::string type = "application/octet-stream") {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers[path] = Answer{status, std::move(body), std::move(type)};
    }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    int Requests() const { return m_requests; }

private:
    httplib::Server m_server;
    std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::atomic<int> m_requests{0};
    int m_port = 0;
    std::thread m_thread;
};

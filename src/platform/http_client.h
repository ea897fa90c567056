#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace http {

struct ClientOptions {
    long connectTimeoutMs = 10'000;
    long stallTimeoutSeconds = 30; // a transfer that moves nothing this long is given up
    std::int64_t maxBodyBytes = 32LL * 1024 * 1024;
    long maxRedirects = 5;
};

struct TransferStats {
    std::uint64_t requests = 0;      // requests sent over the wire
    std::uint64_t failures = 0;      // of those, the ones that gave no usable answer
    std::uint64_t bytesReceived = 0; // body bytes
    std::uint64_t notModified = 0;   // picture downloads answered 304
};

// What the harvest needs of the web: a page as text (only measured), the same page as bytes, and
// a picture downloaded into a file. Synchronous; a failure is "no page", never an exception.
class Client {
public:
    virtual ~Client() = default;
    virtual std::optional<QByteArray> FetchText(const QString& url) = 0;
    virtual std::optional<QByteArray> FetchBytes(const QString& url) = 0;
    // True when the file at path holds the body afterwards (fresh or confirmed unchanged). The
    // target is replaced only by a complete 2xx body; on failure it stays as it was.
    virtual bool DownloadToFile(const QString& url, const QString& path) = 0;
};

// Length in characters as the Japanese code page counts it: a lead byte 0x81-0x9F or 0xE0-0xFC
// and the byte after it are one character; every other byte is one.
std::int64_t Cp932Length(const QByteArray& body);

class CurlClient final : public Client {
public:
    explicit CurlClient(ClientOptions options = {});
    ~CurlClient() override;
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    std::optional<QByteArray> FetchText(const QString& url) override;
    std::optional<QByteArray> FetchBytes(const QString& url) override;
    bool DownloadToFile(const QString& url, const QString& path) override;

    // Called now and then while a transfer runs, so a window can repaint (never handle input).
    void SetIdleCallback(std::function<void()> idle);
    const TransferStats& Stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace http

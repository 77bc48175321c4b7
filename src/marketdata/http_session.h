#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kelvora {

// A transfer that produced no HTTP answer: no connection, a timeout, a dropped
// connection, a TLS failure. `what()` is curl's description of the cause.
class HttpTransportError : public std::runtime_error
{
public:
    HttpTransportError(const std::string &text, bool retryable)
        : std::runtime_error(text), _retryable(retryable)
    {
    }
    // True for causes that may go away on a second try (not TLS or bad-URL failures).
    bool retryable() const { return _retryable; }

private:
    bool _retryable;
};

struct HttpResponse
{
    long status = 0;
    QByteArray body;
    // Retry-After of the answer in milliseconds (seconds or an HTTP date); -1 when absent.
    qint64 retry_after_ms = -1;
};

struct HttpSettings
{
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds request_timeout{30000};
    QByteArray user_agent;
};

class HttpShare;

// State shared by every transfer of one client, safe to use from several threads:
// DNS answers (a curl share, locked per kind of data), the session's cookies and a pool
// of idle transfer handles. libcurl does not support sharing its connection cache,
// TLS sessions or cookie store between transfers running in different threads, so each
// handle keeps its own connections and TLS sessions, and a handle serves one thread at
// a time; the cookies live here and are handed to every transfer and taken back from it.
class HttpSession
{
public:
    explicit HttpSession(HttpSettings settings);
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    const HttpSettings &settings() const { return _settings; }
    // Forgets every cookie of the session.
    void clear_cookies();

private:
    friend class HttpConnection;
    using CookieLines = std::map<QByteArray, QByteArray>;  // name key -> Netscape cookie line

    void *_take_handle();
    void _return_handle(void *handle);
    CookieLines _cookies() const;
    // Applies what one transfer changed: cookies it set or replaced, cookies it dropped.
    void _merge_cookies(const CookieLines &before, const CookieLines &after);

    HttpSettings _settings;
    std::unique_ptr<HttpShare> _share;
    mutable std::mutex _cookie_lock;
    CookieLines _cookie_lines;
    std::mutex _pool_lock;
    std::vector<void *> _idle_handles;
};

// One transfer handle, for one thread at a time, taken from the session's pool and given
// back when done. Sequential requests through it, and later users of the same handle,
// reuse its TCP/TLS connections. TLS peer and host verification stay on; proxies come
// from the usual environment variables (http_proxy, https_proxy, no_proxy).
class HttpConnection
{
public:
    explicit HttpConnection(HttpSession &session);
    ~HttpConnection();
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    // A GET of `url`; throws HttpTransportError when no HTTP answer arrived.
    HttpResponse get(const QByteArray &url);

private:
    HttpSession &_session;
    void *_handle;
};

// Milliseconds to wait from a Retry-After value (delay seconds or an HTTP date); -1 if unreadable.
qint64 parse_retry_after(const QByteArray &value);

} // namespace kelvora

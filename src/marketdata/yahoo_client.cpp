#include "marketdata/yahoo_client.h"

#include <QDateTime>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "marketdata/http_session.h"
#include "marketdata/yahoo_answers.h"

namespace kelvora {

namespace {

// A window as the service is asked for it, and the dates kept of its answer.
struct ChartRequest
{
    QByteArray query;
    QDate first;
    QDate last;
    bool empty = false;  // a window that ends before it starts: nothing to ask
};

qint64 utc_midnight(const QDate &date)
{
    return QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

// Bars are stamped in the exchange's zone, up to a day away from UTC, and the service
// may answer a bar past period2: ask for two more days on each side and keep the
// window's own dates afterwards.
ChartRequest plan_request(const DateWindow &window)
{
    ChartRequest request;
    if (!window.period.isEmpty()) {
        request.query = "range=" + QUrl::toPercentEncoding(window.period);
    } else if (!window.start.isValid()) {
        request.query = "range=max";
        request.last = window.end;
    } else {
        request.first = window.start;
        request.last = window.end;
        if (request.last.isValid() && request.last < request.first) {
            request.empty = true;
            return request;
        }
        const qint64 period2 = request.last.isValid() ? utc_midnight(request.last.addDays(2))
                                                      : QDateTime::currentSecsSinceEpoch();
        request.query = "period1=" + QByteArray::number(utc_midnight(request.first.addDays(-2)))
                        + "&period2=" + QByteArray::number(period2);
    }
    request.query += "&interval=1d&includePrePost=false";
    return request;
}

QByteArray path_segment(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

std::string failure(const QString &symbol, const QString &cause)
{
    QString line = symbol + QStringLiteral(": ") + cause;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.trimmed().toStdString();
}

QString attempts_text(int attempts)
{
    return attempts == 1 ? QStringLiteral("1 attempt") : QStringLiteral("%1 attempts").arg(attempts);
}

} // namespace

YahooClientOptions YahooClientOptions::with_base(const QString &base)
{
    YahooClientOptions options;
    QString trimmed = base.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    options.api_base = trimmed;
    options.cookie_url = trimmed + QLatin1Char('/');
    return options;
}

YahooClient::YahooClient(YahooClientOptions options)
    : _options(std::move(options)),
      _http(std::make_unique<HttpSession>(
          HttpSettings{_options.connect_timeout, _options.request_timeout, _options.user_agent}))
{
    while (_options.api_base.endsWith(QLatin1Char('/')))
        _options.api_base.chop(1);
}

YahooClient::~YahooClient() = default;

PriceTable YahooClient::downloadDaily(const QStringList &symbols, const DateWindow &window,
                                      bool parallel)
{
    QStringList distinct;
    QSet<QString> seen;
    for (const QString &symbol : symbols) {
        if (!symbol.isEmpty() && !seen.contains(symbol)) {
            seen.insert(symbol);
            distinct.push_back(symbol);
        }
    }
    const ChartRequest request = plan_request(window);
    if (distinct.isEmpty() || request.empty)
        return {};

    const int count = distinct.size();
    QVector<DailyCloses> columns(count);
    std::vector<std::string> errors(static_cast<size_t>(count));
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex setup_lock;
    std::string setup_error;

    auto fetch_one = [&](HttpConnection &connection, int index) {
        const QString &symbol = distinct[index];
        const QByteArray url = _options.api_base.toUtf8() + "/v8/finance/chart/"
                               + path_segment(symbol) + '?' + request.query;
        const HttpResponse response = _get_with_retries(connection, url, symbol);
        if (response.status == 404)
            return;
        if (response.status != 200 && response.status != 400)
            throw MarketDataError(
                failure(symbol, QStringLiteral("the service answered HTTP %1").arg(response.status)));
        std::optional<DailyCloses> closes;
        try {
            closes = parse_chart_answer(response.body);
        } catch (const AnswerFormatError &e) {
            // A 400 names a window the service has no data for, in a chart error; any
            // other 400 is a failure of the request.
            const QString cause = response.status == 400
                                      ? QStringLiteral("the service answered HTTP 400")
                                      : QStringLiteral("unreadable answer from the service: %1")
                                            .arg(QString::fromUtf8(e.what()));
            throw MarketDataError(failure(symbol, cause));
        }
        if (closes)
            columns[index] = restrict_to_window(*closes, request.first, request.last);
    };
    auto work = [&] {
        try {
            HttpConnection connection(*_http);
            while (!failed.load()) {
                const int index = next.fetch_add(1);
                if (index >= count)
                    break;
                try {
                    fetch_one(connection, index);
                } catch (const std::exception &e) {
                    errors[static_cast<size_t>(index)] = e.what();
                    failed.store(true);
                }
            }
        } catch (const std::exception &e) {  // no transfer handle
            std::lock_guard<std::mutex> guard(setup_lock);
            setup_error = failure(distinct.join(QLatin1Char(',')), QString::fromUtf8(e.what()));
            failed.store(true);
        }
    };

    const int workers = parallel ? std::clamp(_options.parallel_requests, 1, count) : 1;
    if (workers == 1) {
        work();
    } else {
        std::vector<std::thread> threads;
        threads.reserve(static_cast<size_t>(workers));
        for (int i = 0; i < workers; ++i)
            threads.emplace_back(work);
        for (auto &thread : threads)
            thread.join();
    }
    if (!setup_error.empty())
        throw MarketDataError(setup_error);
    for (const std::string &error : errors) {
        if (!error.empty())
            throw MarketDataError(error);
    }
    return merge_close_columns(distinct, columns);
}

std::optional<FundData> YahooClient::fundData(const QString &symbol)
{
    HttpConnection connection(*_http);
    Crumb crumb = _current_crumb(connection, symbol);
    for (int round = 0;; ++round) {
        const QByteArray url = _options.api_base.toUtf8() + "/v10/finance/quoteSummary/"
                               + path_segment(symbol)
                               + "?modules=topHoldings%2CfundProfile&formatted=false&crumb="
                               + QUrl::toPercentEncoding(QString::fromUtf8(crumb.value));
        const HttpResponse response = _get_with_retries(connection, url, symbol);
        if (response.status == 401 && round == 0) {
            crumb = _renew_crumb(connection, symbol, crumb.generation);
            continue;
        }
        if (response.status == 401)
            throw MarketDataError(failure(symbol, QStringLiteral("the service refused the session "
                                                                 "even after renewing it (HTTP 401)")));
        if (response.status == 404)
            return std::nullopt;
        if (response.status != 200)
            throw MarketDataError(
                failure(symbol, QStringLiteral("the service answered HTTP %1").arg(response.status)));
        try {
            return parse_quote_summary_answer(response.body);
        } catch (const AnswerFormatError &e) {
            throw MarketDataError(failure(symbol, QStringLiteral("unreadable answer from the service: %1")
                                                      .arg(QString::fromUtf8(e.what()))));
        }
    }
}

HttpResponse YahooClient::_get_with_retries(HttpConnection &connection, const QByteArray &url,
                                            const QString &symbol)
{
    for (int attempt = 0;; ++attempt) {
        const bool last = attempt >= _options.max_retries;
        std::chrono::milliseconds wait = _options.first_backoff * (1LL << std::min(attempt, 20));
        HttpResponse response;
        try {
            response = connection.get(url);
        } catch (const HttpTransportError &e) {
            if (!e.retryable() || last) {
                QString cause = QStringLiteral("network error: %1").arg(QString::fromUtf8(e.what()));
                if (attempt > 0)
                    cause += QStringLiteral(" (after %1)").arg(attempts_text(attempt + 1));
                throw MarketDataError(failure(symbol, cause));
            }
            std::this_thread::sleep_for(wait);
            continue;
        }
        if (response.status != 429 && response.status < 500)
            return response;
        if (last) {
            if (response.status == 429)
                throw MarketDataError(failure(
                    symbol, QStringLiteral("Yahoo Finance is rate-limiting requests (HTTP 429, %1); "
                                           "try again later")
                                .arg(attempts_text(attempt + 1))));
            throw MarketDataError(failure(symbol, QStringLiteral("the service answered HTTP %1 (%2)")
                                                      .arg(response.status)
                                                      .arg(attempts_text(attempt + 1))));
        }
        if (response.retry_after_ms >= 0)
            wait = std::min(std::chrono::milliseconds(response.retry_after_ms), _options.retry_after_cap);
        std::this_thread::sleep_for(wait);
    }
}

YahooClient::Crumb YahooClient::_current_crumb(HttpConnection &connection, const QString &symbol)
{
    std::lock_guard<std::mutex> guard(_crumb_lock);
    if (_crumb.value.isEmpty())
        _crumb = _fetch_crumb(connection, symbol);
    return _crumb;
}

YahooClient::Crumb YahooClient::_renew_crumb(HttpConnection &connection, const QString &symbol,
                                             int stale_generation)
{
    std::lock_guard<std::mutex> guard(_crumb_lock);
    if (_crumb.generation == stale_generation) {  // nobody renewed it meanwhile
        _crumb.value.clear();
        _http->clear_cookies();
        _crumb = _fetch_crumb(connection, symbol);
    }
    return _crumb;
}

// Called with _crumb_lock held: the session cookies from the cookie address, then the
// crumb that goes with them.
YahooClient::Crumb YahooClient::_fetch_crumb(HttpConnection &connection, const QString &symbol)
{
    (void)_get_with_retries(connection, _options.cookie_url.toUtf8(), symbol);  // any status
    const HttpResponse response =
        _get_with_retries(connection, _options.api_base.toUtf8() + "/v1/test/getcrumb", symbol);
    if (response.status != 200)
        throw MarketDataError(failure(
            symbol, QStringLiteral("could not start a session with the service (crumb request "
                                   "answered HTTP %1)")
                        .arg(response.status)));
    const QByteArray value = response.body.trimmed();
    const bool plain = !value.isEmpty() && value.size() < 256
                       && std::none_of(value.cbegin(), value.cend(), [](char c) {
                              return c == '<' || c == '{' || c == ' ' || c == '\n';
                          });
    if (!plain)
        throw MarketDataError(failure(symbol, QStringLiteral("the service gave no session crumb")));
    return Crumb{value, _crumb.generation + 1};
}

} // namespace kelvora

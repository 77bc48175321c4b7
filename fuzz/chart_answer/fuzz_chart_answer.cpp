// Any bytes as a chart answer of the service: daily closes, no data, or a refusal
// (AnswerFormatError), never a crash, a sanitizer report or a hang. Closes read are one
// per date, in date order, and a window cut from them keeps that.
#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "marketdata/yahoo_answers.h"

// The reader's console lines about unreadable answers would only slow the fuzzer down.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<int>(size));
    (void)kelvora::is_service_error_answer(body, "chart");
    try {
        const auto closes = kelvora::parse_chart_answer(body);
        if (!closes)
            return 0;
        if (closes->dates.isEmpty() || closes->dates.size() != closes->closes.size()
            || std::adjacent_find(closes->dates.cbegin(), closes->dates.cend(),
                                  [](const QDate &a, const QDate &b) { return !(a < b); })
                   != closes->dates.cend())
            std::abort();
        const kelvora::DailyCloses cut =
            kelvora::restrict_to_window(*closes, closes->dates.first().addDays(1), closes->dates.last());
        if (cut.dates.size() != closes->dates.size() - 1)
            std::abort();
    } catch (const kelvora::AnswerFormatError &) {
    }
    return 0;
}

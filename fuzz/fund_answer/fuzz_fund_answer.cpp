// Any bytes as a quoteSummary answer of the service: fund data, none, or a refusal
// (AnswerFormatError), never a crash, a sanitizer report or a hang.
#include <QByteArray>
#include <QtGlobal>

#include <cstdint>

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
    (void)kelvora::is_service_error_answer(body, "quoteSummary");
    try {
        (void)kelvora::parse_quote_summary_answer(body);
    } catch (const kelvora::AnswerFormatError &) {
    }
    return 0;
}

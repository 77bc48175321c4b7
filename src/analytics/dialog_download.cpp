#include "analytics/dialog_download.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include <exception>

#include "core/background_call.h"
#include "core/prompts.h"

namespace kelvora::detail {

void download_while_held(QDialog *dialog, QPushButton *button, const DownloadTexts &texts,
                         std::shared_ptr<Prompts> prompts,
                         const std::function<std::function<bool()>()> &prepare,
                         const std::function<void()> &deliver)
{
    const QPointer<QDialog> alive(dialog);
    const QPointer<QPushButton> pressed(button);
    // A shown dialog that closes (accepted, rejected, its close button) says so
    // through `finished`; one destroyed clears `alive`.
    bool closed = false;
    const QMetaObject::Connection watch =
        QObject::connect(dialog, &QDialog::finished, dialog, [&closed] { closed = true; });
    const auto wanted = [&] { return alive && !closed; };

    button->setEnabled(false);
    button->setText(QStringLiteral("Fetching..."));
    QCoreApplication::processEvents();
    try {
        if (wanted()) {
            const std::optional<bool> answered =
                run_in_background<bool>(prepare(), BackgroundHold{nullptr, dialog});
            // Why a closed dialog's answer is dropped: the user has left it, and a
            // warning or a redraw now would belong to no window they look at.
            if (answered && wanted()) {
                if (*answered)
                    deliver();
                else
                    prompts->warning(dialog, QStringLiteral("No Data"),
                                     QStringLiteral("Could not fetch price data."));
            }
        }
    } catch (const std::exception &e) {
        if (wanted())
            prompts->warning(dialog, QStringLiteral("Error"),
                             texts.failure_prefix + QString::fromUtf8(e.what()));
    }
    QObject::disconnect(watch);
    if (pressed) {
        pressed->setEnabled(true);
        pressed->setText(texts.idle_text);
    }
}

} // namespace kelvora::detail

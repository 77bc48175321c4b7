#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QDialog;
class QPushButton;

namespace kelvora {

class Prompts;

// The texts of one dialog's download: its button's own text, given back when the
// download ends, and the words put before a failure's text ("Failed to fetch data: ").
struct DownloadTexts
{
    QString idle_text;
    QString failure_prefix;
};

// A download as the background thread runs it: the answer, or nothing when the
// service had no price at all. It must own what it uses (it may outlive the dialog).
template <typename T>
using DownloadCall = std::function<std::optional<T>()>;

namespace detail {
void download_while_held(QDialog *dialog, QPushButton *button, const DownloadTexts &texts,
                         std::shared_ptr<Prompts> prompts,
                         const std::function<std::function<bool()>()> &prepare,
                         const std::function<void()> &deliver);
} // namespace detail

// One download of the performance and benchmark dialogs, from the press of `button`
// to what the dialog draws. The button is disabled and reads "Fetching..." (painted
// before anything else happens); `prepare` then reads the dialog's choices and gives
// the download, which runs on a thread of its own (run_in_background) with the dialog
// disabled and every window's input held. An answer goes to `deliver`, which computes
// and draws; nothing is the warning "No Data" / "Could not fetch price data."; an
// exception from any step is the warning "Error" / the prefix and its text. In every
// case the button is enabled again with its own text.
//
// A dialog closed or destroyed while its download runs wants no answer: the answer or
// the failure is dropped unsaid and nothing is drawn (the button, when it still
// exists, is given back). Likewise when the program is closing.
template <typename T>
void download_while_held(QDialog *dialog, QPushButton *button, const DownloadTexts &texts,
                         std::shared_ptr<Prompts> prompts,
                         const std::function<DownloadCall<T>()> &prepare,
                         const std::function<void(T &)> &deliver)
{
    // Shared with the thread, which may still write it after the dialog is gone.
    auto answer = std::make_shared<std::optional<T>>();
    detail::download_while_held(
        dialog, button, texts, std::move(prompts),
        [&prepare, answer]() -> std::function<bool()> {
            return [answer, call = prepare()] {
                *answer = call();
                return answer->has_value();
            };
        },
        [&deliver, answer] { deliver(**answer); });
}

} // namespace kelvora

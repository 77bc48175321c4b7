#pragma once

#include <QDialog>

class QDialogButtonBox;
class QTextBrowser;

namespace kelvora {

// A read-only page of rich text with an OK button. Links to other sites open in
// the system's web browser; the dialog stays open. It reads and changes nothing
// else, so each one opened is independent of any other.
class HelpTextDialog : public QDialog
{
    Q_OBJECT
public:
    HelpTextDialog(const QString &title, const QSize &size, const QString &html,
                   QWidget *parent = nullptr);

    QTextBrowser *browser = nullptr;
    QDialogButtonBox *buttons = nullptr;
};

// Help › "User Guide...".
class HowToDialog : public HelpTextDialog
{
    Q_OBJECT
public:
    explicit HowToDialog(QWidget *parent = nullptr);
};

// Help › "Investment Dictionary...".
class DictionaryDialog : public HelpTextDialog
{
    Q_OBJECT
public:
    explicit DictionaryDialog(QWidget *parent = nullptr);
};

} // namespace kelvora

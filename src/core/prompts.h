#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kelvora {

// Every message box and file dialog of the program goes through this interface,
// so that tests can answer them without a modal ever blocking.
class Prompts
{
public:
    virtual ~Prompts() = default;

    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void critical(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual QMessageBox::StandardButton question(
        QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;
    // The about box: rich text beside the program's icon. Where a prompt has no
    // box of its own for it, an information box.
    virtual void about(QWidget *parent, const QString &title, const QString &text)
    {
        information(parent, title, text);
    }

    // Both return an empty text when the user cancels.
    virtual QString open_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter) = 0;
    virtual QString save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter) = 0;
};

// The real dialogs of Qt.
class QtPrompts final : public Prompts
{
public:
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    void about(QWidget *parent, const QString &title, const QString &text) override;
    QString open_file_name(QWidget *parent, const QString &caption, const QString &dir,
                           const QString &filter) override;
    QString save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                           const QString &filter) override;
};

} // namespace kelvora

#include "help/help_dialogs.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "help/help_texts.h"

namespace kelvora {

HelpTextDialog::HelpTextDialog(const QString &title, const QSize &size, const QString &html,
                               QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    resize(size);
    auto *layout = new QVBoxLayout(this);
    browser = new QTextBrowser(this);
    browser->setReadOnly(true);
    // Hands external links to QDesktopServices: the system browser, not this view.
    browser->setOpenExternalLinks(true);
    browser->setHtml(html);
    layout->addWidget(browser);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

HowToDialog::HowToDialog(QWidget *parent)
    : HelpTextDialog(QStringLiteral("Kelvora - User Guide"), QSize(850, 750), user_guide_html(),
                     parent)
{
}

DictionaryDialog::DictionaryDialog(QWidget *parent)
    : HelpTextDialog(QStringLiteral("Kelvora - Investment Dictionary"), QSize(750, 650),
                     dictionary_html(), parent)
{
}

} // namespace kelvora

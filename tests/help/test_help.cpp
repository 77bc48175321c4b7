#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextTable>

#include "help/help_dialogs.h"
#include "help/help_texts.h"

using namespace kelvora;

namespace {

QString plain(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().simplified();
}

// The headings of a text, in order, each as "h2 text" or "h3 text".
QStringList headings(const QString &html)
{
    QStringList out;
    static const QRegularExpression re(QStringLiteral("<(h[23])>(.*?)</h[23]>"),
                                       QRegularExpression::DotMatchesEverythingOption);
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out << m.captured(1) + QLatin1Char(' ') + plain(m.captured(2));
    }
    return out;
}

// The rows of the first table after `heading`, cells joined by " | ".
QStringList table_after(const QString &html, const QString &heading)
{
    const int at = html.indexOf(heading);
    if (at < 0)
        return {};
    const int start = html.indexOf(QLatin1String("<table>"), at);
    const int end = html.indexOf(QLatin1String("</table>"), start);
    if (start < 0 || end < 0)
        return {};
    QStringList rows;
    static const QRegularExpression row_re(QStringLiteral("<tr>(.*?)</tr>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression cell_re(QStringLiteral("<t[hd]>(.*?)</t[hd]>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QString table = html.mid(start, end - start);
    for (auto r = row_re.globalMatch(table); r.hasNext();) {
        QStringList cells;
        const QString row = r.next().captured(1);
        for (auto c = cell_re.globalMatch(row); c.hasNext();)
            cells << plain(c.next().captured(1));
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// The terms of the glossary, in order.
QStringList terms(const QString &html)
{
    QStringList out;
    static const QRegularExpression re(QStringLiteral("<span class=\"term\">(.*?)</span>"));
    for (auto it = re.globalMatch(html); it.hasNext();)
        out << plain(it.next().captured(1));
    return out;
}

// Receives what QDesktopServices would hand to the system browser.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void user_guide_has_every_section_in_order()
    {
        const QString html = user_guide_html();
        QVERIFY2(!html.isEmpty(), "the user guide is not in the program's resources");
        QCOMPARE(headings(html),
                 (QStringList{"h2 📖 Kelvora User Guide", "h2 🏠 Dashboard Tab",
                              "h2 📊 Compare Tab", "h3 🚀 Quick Start", "h3 ⌨️ Keyboard Shortcuts",
                              "h3 📈 Chart Interaction", "h3 🔍 Searching & Filtering",
                              "h3 📈 Benchmark Comparison", "h2 💼 Portfolio Tab",
                              "h3 Adding Holdings", "h3 Managing Holdings",
                              "h3 Charts & Analysis", "h3 Sector Breakdown", "h3 Import/Export",
                              "h2 ⚙️ Settings", "h3 Currency Settings",
                              "h2 📁 Managing Instruments", "h3 🔎 Finding Yahoo Finance Tickers",
                              "h2 💾 Data & Storage", "h2 🐛 Troubleshooting"}));
        const QString text = plain(html);
        for (const char *sentence :
             {"Your portfolio overview at a glance:",
              "The dashboard auto-refreshes when you switch to it.",
              "Compare instruments and benchmark performance:", "Track your real investments:",
              "Available benchmarks: S&P 500, NASDAQ 100, Dow Jones, FTSE 100, DAX, Nikkei 225, "
              "Gold, Bitcoin",
              "Your currency preference is saved with your portfolio.",
              "Common ticker formats:", "⚠️ Note:"})
            QVERIFY2(text.contains(QString::fromUtf8(sentence)), sentence);
    }

    // The shortcuts are the window's own (Ctrl+P, Ctrl+L, Ctrl+E, Ctrl+F, Escape).
    void shortcut_table_lists_the_window_shortcuts()
    {
        QCOMPARE(table_after(user_guide_html(), QStringLiteral("Keyboard Shortcuts")),
                 (QStringList{"Shortcut | Action", "Ctrl+P | Plot the selected instruments",
                              "Ctrl+L | Clear the chart", "Ctrl+E | Export chart as PNG image",
                              "Ctrl+F | Focus the search/filter box",
                              "Escape | Cancel fetch / Clear search / Unfocus"}));
    }

    // What the Compare chart's canvas does with each button: left drag draws a zoom
    // rectangle, the wheel zooms, right drag zooms continuously, middle drag pans, a
    // right click opens the menu.
    void chart_table_describes_the_chart_as_built()
    {
        QCOMPARE(table_after(user_guide_html(), QStringLiteral("Chart Interaction")),
                 (QStringList{
                     "Action | How To", "Zoom in/out | Scroll wheel anywhere on chart",
                     "Zoom continuously | Right-click and drag: right or up zooms in, left or "
                     "down zooms out",
                     "Pan / Move | Middle-click and drag on chart",
                     "Box zoom | Left-click and drag to select area",
                     "Reset zoom | Right-click → \"Reset Zoom\"",
                     "Show/hide series | Click on legend item at bottom",
                     "See values | Hover anywhere — tooltip shows all values at that date",
                     "Export image | Right-click → \"Export as PNG...\" or Ctrl+E"}));
    }

    void currency_section_says_amounts_are_not_converted()
    {
        const QString html = user_guide_html();
        const int from = html.indexOf(QLatin1String("Currency Settings"));
        const int to = html.indexOf(QLatin1String("Managing Instruments"));
        QVERIFY(from > 0 && to > from);
        const QString section = plain(html.mid(from, to - from));
        for (const char *code : {"GBP (£)", "USD ($)", "EUR (€)", "JPY (¥)", "CHF", "CAD (C$)",
                                 "AUD (A$)"})
            QVERIFY2(section.contains(QString::fromUtf8(code)), code);
        QVERIFY(section.indexOf(QLatin1String("USD")) < section.indexOf(QLatin1String("AUD")));
        QVERIFY(section.contains(QLatin1String("the currency you record your amounts in")));
        QVERIFY(section.contains(QLatin1String("converts none of the amounts")));
        QVERIFY(section.contains(QLatin1String("exchange rates")));
    }

    void dictionary_has_every_term_in_order()
    {
        const QString html = dictionary_html();
        QVERIFY2(!html.isEmpty(), "the dictionary is not in the program's resources");
        QCOMPARE(headings(html),
                 (QStringList{"h2 📚 Investment Dictionary", "h3 Investment Vehicles",
                              "h3 Costs & Fees", "h3 Fund Characteristics",
                              "h3 Market Instruments", "h3 Performance Metrics",
                              "h3 Tax Wrappers (UK)", "h3 Indices & Benchmarks"}));
        QCOMPARE(terms(html).size(), 34);
        QCOMPARE(terms(html).first(), QStringLiteral("ETF (Exchange-Traded Fund)"));
        QVERIFY(terms(html).contains(QStringLiteral("Currency Pair (e.g., EUR/USD)")));
        QCOMPARE(terms(html).last(), QStringLiteral("MSCI ACWI (All Country World Index)"));
        QVERIFY(plain(html).contains(QLatin1String("(Return - Risk-Free Rate) / Volatility")));
        QVERIFY(plain(html).endsWith(QLatin1String(
            "Note: This dictionary is for educational purposes only. Costs, structures, and "
            "tax treatment vary by country and individual circumstances. Always check current "
            "regulations and product documentation before investing.")));
    }

    void about_text()
    {
        QCOMPARE(plain(about_html()),
                 QStringLiteral("Kelvora Version: 1.0.0 A powerful tool for comparing investment "
                                "performance over time. Data provided by Yahoo Finance."));
        QVERIFY(about_html().contains(QLatin1String("<hr>")));
    }

    void dialogs_data()
    {
        QTest::addColumn<bool>("guide");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("first_heading");
        QTest::newRow("user guide") << true << "Kelvora - User Guide" << QSize(850, 750)
                                    << "📖 Kelvora User Guide";
        QTest::newRow("dictionary") << false << "Kelvora - Investment Dictionary"
                                    << QSize(750, 650) << "📚 Investment Dictionary";
    }

    void dialogs()
    {
        QFETCH(bool, guide);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(QString, first_heading);
        std::unique_ptr<HelpTextDialog> dialog;
        if (guide)
            dialog = std::make_unique<HowToDialog>();
        else
            dialog = std::make_unique<DictionaryDialog>();
        QCOMPARE(dialog->windowTitle(), title);
        QCOMPARE(dialog->size(), size);
        QVERIFY(dialog->browser->isReadOnly());
        QVERIFY(dialog->browser->openExternalLinks());
        QCOMPARE(dialog->browser->document()->firstBlock().text().trimmed(), first_heading);
        QCOMPARE(dialog->buttons->buttons().size(), 1);
        QVERIFY(dialog->buttons->button(QDialogButtonBox::Ok));

        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(!dialog->isVisible());
        // shown again, Escape closes it too
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!dialog->isVisible());
    }

    void yahoo_link_opens_in_the_system_browser()
    {
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        HowToDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Find the link, bring it into view and click inside it.
        QTextBrowser *browser = dialog.browser;
        int link_at = -1;
        for (QTextBlock block = browser->document()->begin(); block.isValid() && link_at < 0;
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().anchorHref() == QLatin1String("https://finance.yahoo.com")) {
                    QCOMPARE(fragment.text(), QStringLiteral("Yahoo Finance"));
                    link_at = fragment.position();
                    break;
                }
            }
        }
        QVERIFY2(link_at >= 0, "no link to Yahoo Finance in the guide");
        QTextCursor cursor(browser->document());
        cursor.setPosition(link_at + 3);
        browser->setTextCursor(cursor);
        browser->ensureCursorVisible();
        const QRect rect = browser->cursorRect(cursor);
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());

        QTRY_COMPARE(sink.opened.size(), 1);
        QCOMPARE(sink.opened.first(), QUrl(QStringLiteral("https://finance.yahoo.com")));
        QVERIFY(dialog.isVisible());
        // the page stays the guide; the browser did not try to show the site itself
        QCOMPARE(browser->document()->firstBlock().text(), QStringLiteral("📖 Kelvora User Guide"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
};

QTEST_MAIN(TestHelp)
#include "test_help.moc"

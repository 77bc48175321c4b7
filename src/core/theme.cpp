#include "core/theme.h"

#include <QColor>
#include <QPalette>

// Q_INIT_RESOURCE names a function outside any namespace.
static void init_theme_qrc() { Q_INIT_RESOURCE(theme); }

namespace kelvora {

void init_theme_resources()
{
    // A static library's resources reach the program only when something asks for them.
    static const bool done = (init_theme_qrc(), true);
    (void)done;
}

const char DARK_QSS[] = R"qss(
QMainWindow, QWidget {
    font-family: "Segoe UI", "Inter", "Ubuntu", sans-serif;
    font-size: 14px;
    background: #1e1e1e;
    color: #e0e0e0;
}
QMenuBar {
    background: #2a2a2b;
    border: none;
}
QMenuBar::item {
    padding: 6px 10px;
    background: transparent;
    color: #f0f0f1;
}
QMenuBar::item:selected {
    background: #3a3a3b;
    border-radius: 6px;
}
QMenu {
    background: #2f2f30;
    border: 1px solid #4a4a4c;
    padding: 6px;
    color: #f0f0f1;
}
QMenu::item {
    padding: 6px 14px;
    border-radius: 6px;
}
QMenu::item:selected {
    background: #3a3a3b;
}
QGroupBox {
    border: 1px solid #505052;
    border-radius: 10px;
    margin-top: 12px;
    padding-top: 10px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 12px;
    padding: 0 4px;
    color: #f5f5f6;
    font-weight: 600;
}
QLabel {
    color: #f0f0f1;
    font-size: 14px;
}
QPushButton {
    background: #3b3b3d;
    color: #f5f5f6;
    padding: 9px 16px;
    border: 1px solid #5a5a5c;
    border-radius: 10px;
    font-size: 14px;
}
QPushButton:hover {
    background: #474749;
}
QPushButton:pressed {
    background: #343436;
}
QPushButton:disabled {
    color: #a2a2a5;
    border-color: #464648;
    background: #2f2f30;
}
QComboBox, QDateEdit, QLineEdit, QTextEdit, QTextBrowser {
    background: #2f2f30;
    color: #f0f0f1;
    border: 1px solid #505052;
    border-radius: 8px;
    padding: 7px 10px;
    selection-background-color: #5a99d4;
    selection-color: #ffffff;
    font-size: 14px;
}
QComboBox:hover, QDateEdit:hover, QLineEdit:hover, QTextEdit:hover, QTextBrowser:hover {
    border-color: #6a6a6d;
}
QComboBox::drop-down, QDateEdit::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: center right;
    width: 20px;
    border: none;
}
QComboBox::down-arrow, QDateEdit::down-arrow {
    image: url(:/kelvora/theme/down-arrow.svg);
    width: 10px;
    height: 6px;
}
QComboBox::down-arrow:disabled, QDateEdit::down-arrow:disabled {
    image: url(:/kelvora/theme/down-arrow-disabled.svg);
}
QComboBox:disabled, QDateEdit:disabled, QLineEdit:disabled, QTextEdit:disabled,
QTextBrowser:disabled {
    color: #77777a;
    background: #262627;
    border-color: #3c3c3e;
}
QLabel:disabled, QRadioButton:disabled, QCheckBox:disabled, QTreeWidget:disabled {
    color: #77777a;
}
QRadioButton::indicator:disabled, QCheckBox::indicator:disabled {
    border-color: #6a6a6d;
    background: #262627;
}
QCalendarWidget QWidget#qt_calendar_navigationbar {
    background: #2a2a2b;
}
QCalendarWidget QToolButton {
    color: #f0f0f1;
    background: transparent;
    padding: 4px 8px;
    border: none;
    border-radius: 6px;
}
QCalendarWidget QToolButton:hover {
    background: #3a3a3b;
}
QCalendarWidget QAbstractItemView {
    background: #2f2f30;
    alternate-background-color: #3a3a3b;
    color: #f0f0f1;
    selection-background-color: #5a99d4;
    selection-color: #ffffff;
}
QCalendarWidget QAbstractItemView:disabled {
    color: #6a6a6d;
}
QScrollBar:vertical {
    background: #1f1f20;
    width: 12px;
    margin: 0;
    border: none;
}
QScrollBar:horizontal {
    background: #1f1f20;
    height: 12px;
    margin: 0;
    border: none;
}
QScrollBar::handle:vertical {
    background: #4a4a4c;
    border-radius: 4px;
    min-height: 24px;
    margin: 2px;
}
QScrollBar::handle:horizontal {
    background: #4a4a4c;
    border-radius: 4px;
    min-width: 24px;
    margin: 2px;
}
QScrollBar::handle:hover {
    background: #5a5a5c;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0;
    height: 0;
    border: none;
    background: none;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}
QTreeView::indicator:unchecked, QTreeWidget::indicator:unchecked {
    border: 1px solid #d0d0d2;
    background: #1f1f20;
    border-radius: 3px;
    width: 16px;
    height: 16px;
}
QTreeView::indicator:checked, QTreeWidget::indicator:checked {
    border: 1px solid #5a99d4;
    background: #5a99d4;
    border-radius: 3px;
    width: 16px;
    height: 16px;
}
QTreeWidget {
    background: #1f1f20;
    color: #f0f0f1;
    border: 1px solid #505052;
    border-radius: 10px;
    font-size: 14px;
}
QTreeWidget::item {
    padding: 5px 8px;
}
QTreeWidget::item:selected {
    background: #3a3a3b;
    color: #ffffff;
}
QComboBox QAbstractItemView {
    background: #2f2f30;
    color: #f0f0f1;
    selection-background-color: #5a99d4;
    selection-color: #ffffff;
    border: 1px solid #505052;
}
QProgressDialog {
    background: #2f2f30;
    color: #f0f0f1;
    font-size: 14px;
}
QProgressDialog QLabel {
    background: transparent;
}
QProgressBar {
    background: #262627;
    border: 1px solid #505052;
    border-radius: 6px;
    color: #f0f0f1;
    text-align: center;
}
QProgressBar::chunk {
    background: #5a99d4;
    border-radius: 5px;
}
QToolTip {
    background: #2f2f30;
    color: #ffffff;
    border: 1px solid #505052;
    font-size: 13px;
}
QRadioButton, QCheckBox {
    color: #f0f0f1;
    font-size: 14px;
}
QRadioButton::indicator {
    width: 16px;
    height: 16px;
    border-radius: 8px;
    border: 2px solid #ffffff;
    background: #1f1f20;
}
QRadioButton::indicator:checked {
    background: #5a99d4;
    border: 2px solid #ffffff;
}
QRadioButton::indicator:hover {
    border-color: #5a99d4;
}
QCheckBox::indicator {
    width: 16px;
    height: 16px;
    border-radius: 3px;
    border: 2px solid #ffffff;
    background: #1f1f20;
}
QCheckBox::indicator:checked {
    background: #5a99d4;
    border: 2px solid #ffffff;
}
QCheckBox::indicator:hover {
    border-color: #5a99d4;
}
QLineEdit#searchBox {
    background: #2a2a2b;
    border: 1px solid #505052;
    border-radius: 8px;
    padding: 8px 12px;
    font-size: 13px;
}
QLineEdit#searchBox:focus {
    border-color: #5a99d4;
}
)qss";

void set_dark_palette_roles(QPalette &palette)
{
    const struct
    {
        QPalette::ColorRole role;
        const char *colour;
    } roles[] = {
        {QPalette::Window, "#1e1e1e"},        {QPalette::WindowText, "#e0e0e0"},
        {QPalette::Base, "#1e1e1e"},          {QPalette::AlternateBase, "#2d2d30"},
        {QPalette::Text, "#e0e0e0"},          {QPalette::Button, "#2d2d30"},
        {QPalette::ButtonText, "#e0e0e0"},    {QPalette::Highlight, "#5a99d4"},
        {QPalette::HighlightedText, "#ffffff"},
    };
    for (const auto &r : roles)
        palette.setColor(QPalette::All, r.role, QColor(QLatin1String(r.colour)));
}

} // namespace kelvora

#pragma once

class QPalette;

namespace kelvora {

// The dark style sheet of the main window; everything inside the window and every
// dialog created with it as parent inherits it.
extern const char DARK_QSS[];

// Makes the pictures the style sheet names (the drop-down arrows) available; call it once
// before the style sheet is applied. Safe to call again.
void init_theme_resources();

// Sets the window roles of the dark theme (Window, WindowText, Base, AlternateBase,
// Text, Button, ButtonText, Highlight, HighlightedText) in every colour group.
void set_dark_palette_roles(QPalette &palette);

} // namespace kelvora

#pragma once

class QApplication;
class QSplashScreen;
class QString;
class QWidget;

namespace kelvora {

// The application-wide look: Fusion style, the font and the dark palette roles.
void apply_application_look(QApplication &app);

// Shows `text` at the bottom of the splash, light on the dark logo.
void show_splash_message(QSplashScreen &splash, const QString &text);

// Shows the window at its default size and lets the splash close once the window is
// on screen.
void show_main_window(QSplashScreen &splash, QWidget &window);

// Runs Kelvora: directories, application object, splash, main window, event loop.
// Returns the event loop's exit code.
int run_application(int argc, char *argv[]);

} // namespace kelvora

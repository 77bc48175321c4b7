#pragma once

class QApplication;

namespace kelvora {

// The application-wide look: Fusion style, the font and the dark palette roles.
void apply_application_look(QApplication &app);

// Runs Kelvora: directories, application object, splash, main window, event loop.
// Returns the event loop's exit code.
int run_application(int argc, char *argv[]);

} // namespace kelvora

#pragma once

namespace kelvora {

// Runs Kelvora: directories, application object, splash, main window, event loop.
// Returns the event loop's exit code.
int run_application(int argc, char *argv[]);

} // namespace kelvora

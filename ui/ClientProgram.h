#pragma once
// The client's run from its first window to its end: one client per data folder (a second start
// brings the first forward and ends), the main window, and the end of the program when the
// player closes the login window. Used by main and by the lifecycle test; window thread.

#include <QApplication>

#include "core/lang/ApplicationFolders.h"
#include "core/lang/String.h"

namespace ClientProgram {

// The exit status of a start that found a client of its data folder already running.
constexpr int EXIT_ALREADY_RUNNING = 2;

// Runs the client in application's event loop with the program's folders resolved; returns the
// exit status.
int run(QApplication& application, const gt::core::String& dataDirectory,
        const gt::core::ApplicationFolders& folders);
// The same for a portable copy in applicationDirectory.
int run(QApplication& application, const gt::core::String& dataDirectory,
        const gt::core::String& applicationDirectory);

}  // namespace ClientProgram

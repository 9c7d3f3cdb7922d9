#pragma once
// Runs work that would block (a helper program, an install) on a worker thread while the window
// keeps painting behind a waiting panel: the user-interface thread only processes events without
// user input, every 30 ms, until the worker has ended. User-interface thread only.

#include <QString>
#include <functional>

class QWidget;

// Runs job on a gt::core::Thread with a PendingDialog showing text over `over`. The job must not
// touch widgets; everything it needs is copied into it. After the job ends the panel stays up
// for lingerMs more (still painting), then closes. False when no thread could be started (the
// job did not run).
bool runBlockingJob(QWidget* over, const QString& text, std::function<void()> job,
                    int lingerMs = 0);

// Processes events without user input for about ms milliseconds (30 ms steps).
void pumpEventsFor(int ms);

/*
 * Shows a waiting panel, runs the job on a worker thread and pumps non-input events every 30 ms
 * until it ends, then lingers before hiding the panel.
 */
#include "ui/BlockingJob.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "core/lang/Thread.h"
#include "ui/PendingDialog.h"

namespace {

constexpr int kPumpStepMs = 30;

void pumpOnce() {
  // User input is excluded, so clicks cannot reach the window while the job runs.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QThread::msleep(kPumpStepMs);
}

}  // namespace

bool runBlockingJob(QWidget* over, const QString& text, std::function<void()> job, int lingerMs) {
  PendingDialog pending(over);
  pending.showPending(text);
  gt::core::Thread worker;
  if (!worker.run(std::move(job))) {
    // Hidden at once, because the job never started.
    pending.setVisible(false);
    return false;
  }
  while (worker.isRunning()) pumpOnce();
  pumpEventsFor(lingerMs);
  pending.setVisible(false);
  return true;
}

void pumpEventsFor(int ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < ms) pumpOnce();
}

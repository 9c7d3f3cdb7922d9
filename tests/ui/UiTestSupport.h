#pragma once
// Helpers of the window tests: a real reference service on free loopback ports with its own data
// folder, a client's application and data folders wired to it, answering the modal dialogs a
// case runs into, a recorder in place of the system browser, and bounded waits that keep the
// event loop turning. Test code only.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "tests/server/E2eSupport.h"

class QWidget;

namespace uitest {

// The reference service as a child process.
class Service {
 public:
  Service();
  ~Service();
  // Starts the server; false (with its output in output()) when it did not come up.
  bool start(const std::vector<std::string>& extraArgs = {});
  // Runs "vantorel-server COMMAND ARGS... --data DIR" and returns its exit status.
  int command(const std::vector<std::string>& args) const;
  bool addUser(const std::string& name, const std::string& password, const std::string& nick);
  std::string output() const { return m_server.output(); }

  const std::string& dataDir() const { return m_dataDir; }
  // Where the download server's files lie.
  std::string filesDir() const { return m_dataDir + "/files"; }
  QString apiUrl() const;
  QString siteUrl() const;
  QString downloadUrl() const;

 private:
  std::string m_dataDir;
  int m_apiPort = 0;
  int m_filesPort = 0;
  e2e::Child m_server;
};

// A client's two folders: the application directory (with the helper programs of the build
// linked in) and the data directory, whose configuration points at the service.
class ClientFolders {
 public:
  explicit ClientFolders(const Service& service);
  ~ClientFolders();
  const std::string& appDir() const { return m_appDir; }
  const std::string& dataDir() const { return m_dataDir; }
  // Writes one key of the configuration before the client starts.
  void setConfig(const std::string& key, const std::string& value);

 private:
  std::string m_root;
  std::string m_appDir;
  std::string m_dataDir;
};

// Records what the program asked the system browser to open: what passed the program's own
// opener, and anything handed to the desktop around it.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  UrlRecorder();
  ~UrlRecorder() override;
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url);
};

// What a modal dialog showed when it was answered.
struct ModalSeen {
  QString className;
  QString caption;  // "labelCaption"
  QString text;     // "labelInfo"
};

// Answers modal dialogs as they appear, in order: each answer is the objectName of the button
// to click ("btn_1", "btn_2", "btnClose", "btnOK", ...) or a function that acts on the dialog.
// Every dialog seen is recorded. Answers that never found a dialog are reported by pending().
// A dialog that runs again after it was hidden counts as a new one. A dialog that comes back to
// the front when a dialog over it closes (never hidden since its answer) takes the next answer
// if there is one, else it is left to go on with its answer. A dialog still up
// STUCK_MS after its answer fails the case and is closed, so that no case hangs.
class ModalAnswerer : public QObject {
  Q_OBJECT

 public:
  ModalAnswerer();
  ~ModalAnswerer() override;
  void click(const QString& buttonName);
  void act(std::function<void(QWidget*)> action);
  int pending() const { return static_cast<int>(m_answers.size()); }
  std::vector<ModalSeen> seen;
  static constexpr int STUCK_MS = 30000;
  // A dialog nobody expected is left alone this long (it may close by itself, as an automatic
  // login does), then recorded and closed.
  static constexpr int UNEXPECTED_MS = 1500;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void _poll();

 private:
  // A dialog still up STUCK_MS after its answer fails the case and is closed.
  void _failIfStuck(QWidget* modal, const QElapsedTimer& sinceAnswer);

  std::vector<std::function<void(QWidget*)>> m_answers;
  // Guarded: a dialog built later at the same address is a new dialog, not the answered one.
  QPointer<QWidget> m_lastAnswered;
  QElapsedTimer m_sinceAnswer;
  // The dialogs answered and not hidden since, with the time of their answer.
  struct Answered {
    QPointer<QWidget> dialog;
    QElapsedTimer since;
  };
  std::vector<Answered> m_stillUp;
  QPointer<QWidget> m_unexpected;
  QElapsedTimer m_sinceUnexpected;
};

// Types text into widget key by key, as a user would; characters beyond ASCII arrive as key
// events that carry only their text, as from an input method.
void typeText(QWidget* widget, const QString& text);

// Turns the event loop until condition holds; false after timeoutMs.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);
// Turns the event loop for ms.
void spin(int ms);
// Starts a flow that reports through a completion, turns the event loop until it has reported
// (at most timeoutMs), and returns what it reported; a flow that never reports fails the test.
bool awaitFlow(const std::function<void(std::function<void(bool)> done)>& start,
               int timeoutMs = 60000);
// Shows a window without a modal run of its own, waits (bounded) until it has been painted and
// renders it as screenshot() does; false when it was never painted.
bool showAndScreenshot(QWidget* window, const QString& name);
// Renders widget to $VANTOREL_BUILD_DIR/screenshots/name.png (and name@2x.png at twice the
// scale), for reviewing the look.
void screenshot(QWidget* widget, const QString& name);

// The resident memory of this process in MiB (-1 when it cannot be read).
long residentMiB();

}  // namespace uitest

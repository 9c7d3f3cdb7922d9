/*
 * Runs the vantorel-server program as a child process on two free loopback ports with a temporary
 * data folder, runs its one-shot commands through the shell, and builds client folders whose
 * configuration points at it. Service and ClientFolders own their temporary folders and delete
 * them when destroyed. UrlRecorder takes over both the program's browser opener and the desktop
 * URL handlers. ModalAnswerer keeps a queue filled by act() and click(); a 20 ms timer hands the
 * next answer to each new active modal widget, and an event filter forgets a dialog once it hides.
 * The free functions type text, turn the event loop with bounds, and grab PNG screenshots.
 */
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ui/ServicePages.h"
#include "util/Properties.h"
#include "webtask/api/Client.h"

namespace uitest {

namespace fs = std::filesystem;

namespace {

// mkdtemp overwrites the trailing XXXXXX in place, which is why the buffer is writable; on failure
// the result is an empty string.
std::string makeTempDir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return std::string();
  return pattern;
}

// Without the variable, paths are taken relative to the working directory.
std::string buildDir() {
  const char* dir = std::getenv("VANTOREL_BUILD_DIR");
  return dir ? dir : ".";
}

// Single quotes for the shell; each ' inside becomes '\'' (close, escaped quote, reopen), so it's
// becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

// ---- Service -------------------------------------------------------------------------------

Service::Service() : m_dataDir(makeTempDir("vantorel-service-")) {}

// The server is stopped only when it was started. The data folder is removed with errors ignored,
// so the destructor never throws.
Service::~Service() {
  if (m_server.pid() > 0) m_server.stop(SIGTERM, 5000);
  std::error_code ignored;
  fs::remove_all(m_dataDir, ignored);
}

// The ports are picked before the launch and passed on the command line. extraArgs come after the
// fixed ones. The server counts as up once its output shows "running" within 15 s.
bool Service::start(const std::vector<std::string>& extraArgs) {
  m_apiPort = e2e::freeTcpPort();
  m_filesPort = e2e::freeTcpPort();
  std::vector<std::string> args = {"--address",     "127.0.0.1",
                                   "--tunnel-port", "0",
                                   "--api-port",    std::to_string(m_apiPort),
                                   "--files-port",  std::to_string(m_filesPort),
                                   "--data",        m_dataDir};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  if (!m_server.start(e2e::programPath("vantorel-server"), args)) return false;
  return m_server.waitForOutput("running", 15000);
}

// Every word is quoted and the output is discarded. The result is the exit code, or -1 when the
// shell did not exit normally.
int Service::command(const std::vector<std::string>& args) const {
  std::string line = quoted(e2e::programPath("vantorel-server"));
  for (const std::string& arg : args) line += " " + quoted(arg);
  line += " --data " + quoted(m_dataDir) + " >/dev/null 2>&1";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True only for exit status 0.
bool Service::addUser(const std::string& name, const std::string& password,
                      const std::string& nick) {
  return command({"adduser", name, password, nick}) == 0;
}

// The API and the site share the API port; downloads use the files port.
QString Service::apiUrl() const {
  return QStringLiteral("http://127.0.0.1:%1/user_api/").arg(m_apiPort);
}

QString Service::siteUrl() const {
  return QStringLiteral("http://127.0.0.1:%1/").arg(m_apiPort);
}

QString Service::downloadUrl() const {
  return QStringLiteral("http://127.0.0.1:%1/").arg(m_filesPort);
}

// ---- ClientFolders -------------------------------------------------------------------------

ClientFolders::ClientFolders(const Service& service) : m_root(makeTempDir("vantorel-client-")) {
  // Both folders sit under one root, so the destructor removes both with one remove_all.
  m_appDir = m_root + "/app";
  m_dataDir = m_root + "/data";
  fs::create_directories(m_appDir);
  fs::create_directories(m_dataDir);
  // Copy errors are ignored: a helper missing from the build leaves the app folder without it and
  // no failure.
  for (const char* helper : {"Downloader", "Upgrader"}) {
    std::error_code ignored;
    // Copies, not links: a case that replaces a helper by a stand-in never touches the build.
    fs::copy_file(buildDir() + "/bin/" + helper, m_appDir + "/" + helper, ignored);
  }
  // These three keys make the client talk to this service instead of its defaults.
  setConfig("server.api", service.apiUrl().toStdString());
  setConfig("server.site", service.siteUrl().toStdString());
  setConfig("server.download", service.downloadUrl().toStdString());
}

ClientFolders::~ClientFolders() {
  std::error_code ignored;
  fs::remove_all(m_root, ignored);
}

// Each call opens the data folder's configuration file anew and sets one key, so calls can come
// one after another before the client is built.
void ClientFolders::setConfig(const std::string& key, const std::string& value) {
  gt::util::Properties properties(gt::core::String::fromUtf8(m_dataDir) + u"/" +
                                  webtask::Client::CONFIG_FILE);
  properties.set(gt::core::String::fromUtf8(key), gt::core::String::fromUtf8(value));
}

// ---- UrlRecorder ---------------------------------------------------------------------------

namespace {

// Schemes a desktop hands to a program; a call that went around the program's own opener is
// caught here too.
const char* const kDesktopSchemes[] = {"http", "https", "file", "javascript", "ftp", "mailto"};

}  // namespace

// Two hooks: the program's own opener, and one QDesktopServices handler per scheme that calls the
// slot "open" by name, which is why open stays a slot.
UrlRecorder::UrlRecorder() {
  servicepages::setBrowserForTesting([this](const QUrl& url) { open(url); });
  for (const char* scheme : kDesktopSchemes)
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

// Both hooks are undone so that later code gets the real opener and handlers back.
UrlRecorder::~UrlRecorder() {
  servicepages::setBrowserForTesting({});
  for (const char* scheme : kDesktopSchemes)
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// Only records; nothing is opened.
void UrlRecorder::open(const QUrl& url) {
  urls.append(url);
}

// ---- ModalAnswerer -------------------------------------------------------------------------

ModalAnswerer::ModalAnswerer() {
  // The timer has this as its parent, so it goes away with the answerer.
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &ModalAnswerer::_poll);
  timer->start(20);
}

ModalAnswerer::~ModalAnswerer() = default;

// A missing or hidden button fails the case and rejects a QDialog; a widget that is no QDialog is
// then left as it is.
void ModalAnswerer::click(const QString& buttonName) {
  act([buttonName](QWidget* dialog) {
    auto* button = dialog->findChild<QAbstractButton*>(buttonName);
    if (button && button->isVisible()) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else if (auto* asDialog = qobject_cast<QDialog*>(dialog)) {
      // A button that is not there is a failure of the case; end the dialog so it does not hang.
      ADD_FAILURE_AT(__FILE__, __LINE__);
      asDialog->reject();
    }
  });
}

// Answers are taken from the front, in the order they were queued.
void ModalAnswerer::act(std::function<void(QWidget*)> action) {
  m_answers.push_back(std::move(action));
}

void ModalAnswerer::_poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  // Already answered and not hidden since: it only waits, and fails after STUCK_MS.
  if (modal == m_lastAnswered) {
    _failIfStuck(modal, m_sinceAnswer);
    return;
  }
  // A waiting panel is modal too, but nobody answers it.
  if (QString::fromLatin1(modal->metaObject()->className()) == QStringLiteral("PendingDialog"))
    return;
  // With no answer queued, a dialog that is back in front after its answer is left to go on, and
  // any other gets UNEXPECTED_MS of grace counted from when it first became the active modal.
  if (m_answers.empty()) {
    // Back in front after a dialog of its own closed, with nothing more to say to it: its
    // answer goes on (a flow of several steps behind it, say).
    for (const Answered& answered : m_stillUp) {
      if (answered.dialog != modal) continue;
      _failIfStuck(modal, answered.since);
      return;
    }
    if (modal != m_unexpected) {
      m_unexpected = modal;
      m_sinceUnexpected.start();
    }
    if (m_sinceUnexpected.elapsed() < UNEXPECTED_MS) return;
  }
  // The caption and text stay empty when the dialog lacks those labels.
  m_unexpected = nullptr;
  ModalSeen record;
  record.className = QString::fromLatin1(modal->metaObject()->className());
  if (auto* caption = modal->findChild<QLabel*>(QStringLiteral("labelCaption")))
    record.caption = caption->text();
  if (auto* info = modal->findChild<QLabel*>(QStringLiteral("labelInfo")))
    record.text = info->text();
  seen.push_back(record);
  m_lastAnswered = modal;
  m_sinceAnswer.start();
  // Hidden, it may run again (the same box asked twice): it is a new dialog then.
  modal->installEventFilter(this);
  if (m_answers.empty()) {
    // Nobody expected this dialog: close it so that the case goes on and fails on its checks.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    return;
  }
  auto answer = std::move(m_answers.front());
  m_answers.erase(m_answers.begin());
  m_stillUp.push_back(Answered{modal, QElapsedTimer()});
  m_stillUp.back().since.start();
  // Answered from a fresh turn of the loop, never from inside this timer.
  QTimer::singleShot(0, modal, [answer, modal] { answer(modal); });
}

void ModalAnswerer::_failIfStuck(QWidget* modal, const QElapsedTimer& sinceAnswer) {
  // Called on every poll; it fails and rejects only once the time since the answer passes STUCK_MS
  // (30 s).
  if (sinceAnswer.elapsed() <= STUCK_MS) return;
  ADD_FAILURE() << "a " << modal->metaObject()->className() << " stayed up after its answer";
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide) {
    watched->removeEventFilter(this);
    if (watched == m_lastAnswered) m_lastAnswered = nullptr;
    // This also drops entries whose dialog has been destroyed, since their QPointer has become
    // null.
    m_stillUp.erase(std::remove_if(m_stillUp.begin(), m_stillUp.end(),
                                   [watched](const Answered& answered) {
                                     return !answered.dialog || answered.dialog == watched;
                                   }),
                    m_stillUp.end());
  }
  // The event is never consumed here, so the dialog still hides normally.
  return QObject::eventFilter(watched, event);
}

// ---- Typing, waiting and screenshots
// ---------------------------------------------------------------

void typeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    // Printable ASCII (0x20 to 0x7E) goes as ordinary key clicks: "/" does, while "空" arrives as
    // Key_unknown carrying only its text.
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
      QTest::keyClick(widget, static_cast<char>(c.unicode()));
    } else {
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  // The condition is checked first, so one that already holds returns at once without turning the
  // loop. Each round processes events for at most 20 ms and then sleeps 5 ms.
  while (!condition()) {
    if (elapsed.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

bool awaitFlow(const std::function<void(std::function<void(bool)> done)>& start, int timeoutMs) {
  // Shared, so a completion that comes after a timeout writes to a live value and not to a
  // finished frame: -1 means not reported, 0 false, 1 true.
  auto result = std::make_shared<int>(-1);
  start([result](bool ok) { *result = ok ? 1 : 0; });
  if (!waitFor([&] { return *result >= 0; }, timeoutMs)) {
    ADD_FAILURE() << "the flow did not end within " << timeoutMs << " ms";
    return false;
  }
  return *result == 1;
}

void spin(int ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  // Turns the loop for the whole time, whatever happens meanwhile.
  while (elapsed.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

namespace {

// Counts the paint events of one widget.
class PaintWatcher : public QObject {
 public:
  explicit PaintWatcher(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Only counts and never consumes the event, so painting goes on.
    return false;
  }
};

}  // namespace

bool showAndScreenshot(QWidget* window, const QString& name) {
  PaintWatcher watcher(window);
  window->show();
  window->raise();
  // update() asks for a paint even when the window was already showing, so the count can rise.
  window->update();
  const bool painted = waitFor([&] { return watcher.paints > 0; });
  // Grabbed even when no paint was seen within waitFor's default 10 s; the return value reports
  // that.
  screenshot(window, name);
  return painted;
}

void screenshot(QWidget* widget, const QString& name) {
  const QString dir = QString::fromStdString(buildDir()) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  // The "@2x" suffix goes to pictures taken at a device pixel ratio above 1.
  const QString suffix = qApp->devicePixelRatio() > 1.0 ? QStringLiteral("@2x") : QString();
  widget->grab().save(dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png"));
}

// Reads /proc/self/status word by word and skips the rest of each line that does not match. VmRSS
// is in kB and the division truncates, so 2047 kB gives 1 MiB; -1 when the file or the line is
// missing.
long residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb / 1024;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

}  // namespace uitest

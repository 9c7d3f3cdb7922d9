/*
 * Every flow goes through runBehindPanel. It is the one place that posts work to the one-thread
 * TaskPool, shows and removes the waiting panel and clears m_busy. The pool's notifier only queues
 * a dispatch call on this object, which brings completions back to this object's thread. Longer
 * flows are chains in which each step's Done starts the next step; this works because m_busy is
 * cleared before that Done runs. Early refusals go through _finishLater, so a caller never sees
 * done run inside its own call.
 */
#include "ui/flows/GameFlows.h"

#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "core/io/FileSystem.h"
#include "core/lang/Assert.h"
#include "core/lang/Path.h"
#include "ui/Launchers.h"
#include "ui/PendingDialog.h"
#include "ui/text/QtText.h"
#include "util/dist/TaskPool.h"
#include "webtask/api/Client.h"
#include "webtask/game/ArchiveUnpacker.h"
#include "webtask/game/LocalGameMap.h"
#include "webtask/game/LocalGameVersion.h"

using gt::core::String;
using gt::net::URL;

GameFlows::GameFlows(webtask::Client* client, QWidget* window)
    : QObject(window), m_client(client), m_window(window), m_java(client->applicationDirectory()) {
  GT_ASSERT(m_client);
  // One worker: one step runs at a time. Its end is taken on the window thread from the event
  // loop; the event is dropped with this object.
  m_worker = std::make_unique<gt::util::TaskPool>(1, [this]() {
    QMetaObject::invokeMethod(
        this, [this]() { m_worker->dispatch(); }, Qt::QueuedConnection);
  });
}

GameFlows::~GameFlows() {
  // Waits for the step under way; its completion (and its Done) is dropped.
  m_worker.reset();
  // The QPointer is null when the covered widget already took the panel with it, and deleting null
  // does nothing.
  delete m_panel.data();
}

void GameFlows::setPrompts(Question question, Warning warning) {
  m_question = std::move(question);
  m_warning = std::move(warning);
}

GameFlows::Done GameFlows::within(QObject* context, Done done) {
  // The guard is checked when done is called, not when it is wrapped.
  QPointer<QObject> guard(context);
  return [guard, done = std::move(done)](bool ok) {
    if (guard && done) done(ok);
  };
}

void GameFlows::_finishLater(Done done, bool ok) {
  if (!done) return;
  // Queued to this object, so done runs on a later turn of the loop and is dropped if this object
  // is destroyed first.
  QMetaObject::invokeMethod(
      this, [done = std::move(done), ok]() { done(ok); }, Qt::QueuedConnection);
}

void GameFlows::runBehindPanel(const QString& text, Job job, Done done, int lingerMs,
                               QWidget* over) {
  // A refused step neither shows a panel nor touches m_busy.
  if (m_busy || !job) {
    _finishLater(std::move(done), false);
    return;
  }
  m_busy = true;
  if (!text.isEmpty()) {
    m_panel = new PendingDialog(over ? over : m_window);
    m_panel->showPending(text);
  }
  // job runs on the worker. The completion it leaves is run later on this thread by dispatch.
  m_worker->post([this, job = std::move(job), done = std::move(done),
                  lingerMs](gt::util::TaskPool::Completion& completion) {
    const bool ok = job();
    completion = [this, done, ok, lingerMs]() {
      // The panel stays up a little longer after some steps, so that a fast one is still seen.
      QTimer::singleShot(std::max(0, lingerMs), this, [this, done, ok]() {
        if (m_panel) {
          m_panel->setVisible(false);
          m_panel->deleteLater();
        }
        m_panel.clear();
        // Cleared before done, so done may start the next step. For example, the download's Done
        // in prepareGameVersion starts the install, which would otherwise be refused.
        m_busy = false;
        if (done) done(ok);
      });
    };
  });
}

void GameFlows::download(const String& caption, const URL& url, const String& saveFile,
                         bool autoClose, Done done) {
  const String programDirectory = m_client->programDirectory();
  // Read on the window thread; the job captures only copies.
  const String address = url.toString();
  runBehindPanel(
      QStringLiteral("正在下载，请稍等……"),
      [=] {
        // The folder of saveFile is created before the helper starts, so the helper can write
        // there.
        gt::core::FileSystem::makeDirectories(gt::core::Path::getDirectory(saveFile));
        // ok only when the helper's outcome is Ended.
        return launchers::startDownloader(programDirectory, caption, address, saveFile,
                                          autoClose) == launchers::DownloadOutcome::Ended;
      },
      std::move(done));
}

void GameFlows::upgrade(const String& caption, const URL& url, const String& directory, Done done) {
  const String programDirectory = m_client->programDirectory();
  const String address = url.toString();
  runBehindPanel(
      QStringLiteral("正在校验资源完整性，请稍等……"),
      [=] {
        // When checkUpgrade returns false, the step succeeds without the wizard; otherwise the
        // wizard's result is the step's result.
        if (!launchers::checkUpgrade(programDirectory, address, directory)) return true;
        return launchers::startUpgradeWizard(programDirectory, caption, address, directory);
      },
      std::move(done));
}

void GameFlows::activeJava(Done done) {
  // This is the same key that SettingDialog stores the Java path under. A path set there skips the
  // check and succeeds.
  if (!m_client->properties().get(u"javaw.path").isEmpty()) {
    _finishLater(std::move(done), true);
    return;
  }
  // Asking the runtime for its version is a Java start: on the worker, and too short for a panel.
  const webtask::JavaRuntime java = m_java;
  // Shared because the job fills it on the worker and the Done reads it later. The job always
  // returns true, so asked is false only when the step was refused.
  auto needed = std::make_shared<bool>(false);
  runBehindPanel(
      QString(),
      [java, needed] {
        *needed = java.needsInstall(String());
        return true;
      },
      [this, needed, done = std::move(done)](bool asked) {
        if (!asked || !*needed) {
          if (done) done(asked);
          return;
        }
        // The install runs as a separate step, with its own panel text.
        _installJava(done);
      });
}

void GameFlows::_installJava(Done done) {
  const String programDirectory = m_client->programDirectory();
  const webtask::JavaRuntime java = m_java;
  // The archive comes from the download address, with its path replaced by ARCHIVE_PATH and its
  // query dropped.
  URL archive = m_client->downloadAddress();
  archive.path = webtask::JavaRuntime::ARCHIVE_PATH;
  archive.query.clear();
  const String archiveUrl = archive.toString();
  const auto limits = webtask::ArchiveUnpacker::limitsFrom(m_client->properties());
  runBehindPanel(
      QStringLiteral("正在安装JAVA，请稍等……"),
      [=] {
        return java.install(
            archiveUrl,
            [&](const String& caption, const String& url, const String& saveFile) {
              return launchers::startDownloader(programDirectory, caption, url, saveFile, false) ==
                     launchers::DownloadOutcome::Ended;
            },
            limits);
      },
      std::move(done));
}

void GameFlows::_runGameFileFlow(const QString& text, Job work, Done done) {
  runBehindPanel(
      text, std::move(work),
      [this, done = std::move(done)](bool ok) {
        // Emitted whether or not the work succeeded; the panel lingers 1000 ms.
        emit localFilesChanged();
        if (done) done(ok);
      },
      1000);
}

void GameFlows::installGameVersion(const webtask::LocalGameVersion* version, Done done) {
  if (!version) return _finishLater(std::move(done), false);
  // Copied, so the worker never uses the caller's object.
  const webtask::LocalGameVersion record = *version;
  const auto limits = webtask::ArchiveUnpacker::limitsFrom(m_client->properties());
  _runGameFileFlow(
      QStringLiteral("正在安装 %1, 请稍等……").arg(toQString(record.name())),
      [=] { return record.install(limits); }, std::move(done));
}

void GameFlows::installGameMap(const webtask::LocalGameMap* map, Done done) {
  if (!map) return _finishLater(std::move(done), false);
  const webtask::LocalGameMap record = *map;
  const auto limits = webtask::ArchiveUnpacker::limitsFrom(m_client->properties());
  _runGameFileFlow(
      QStringLiteral("正在安装 %1, 请稍等……").arg(toQString(record.name())),
      [=] { return record.install(limits); }, std::move(done));
}

void GameFlows::uninstallGameMap(const webtask::LocalGameMap* map, Done done) {
  if (!map) return _finishLater(std::move(done), false);
  const webtask::LocalGameMap record = *map;
  _runGameFileFlow(
      QStringLiteral("正在卸载 %1, 请稍等……").arg(toQString(record.name())),
      [=] { return record.uninstall(); }, std::move(done));
}

void GameFlows::removeGameMap(const webtask::LocalGameMap* map, Done done) {
  if (!map) return _finishLater(std::move(done), false);
  const webtask::LocalGameMap record = *map;
  _runGameFileFlow(
      QStringLiteral("正在删除 %1, 请稍等……").arg(toQString(record.name())),
      [=] { return record.remove(); }, std::move(done));
}

void GameFlows::prepareGameVersion(const webtask::GameVersion& version, Done done) {
  const String name = webtask::LocalGameVersion::nameFor(version.number, version.caption);
  const String folder = webtask::LocalGameVersion::versionsFolder(m_client->applicationDirectory());
  const URL upgradeUrl = version.upgrade_url;
  webtask::LocalGameVersion local;
  // Already present: the offer and the download are skipped.
  if (webtask::LocalGameVersion::find(folder, name, &local)) {
    _installAndUpgrade(local, upgradeUrl, std::move(done));
    return;
  }
  // Checked before asking, so the player is not asked about a download that would be refused; a
  // missing question function counts as no.
  if (m_busy || !m_question ||
      !m_question(QStringLiteral("下载"), QStringLiteral("该版本未下载, 是否现在下载？\r\n(") +
                                              toQString(name) + QLatin1Char(')'))) {
    _finishLater(std::move(done), false);
    return;
  }
  const String packagePath = webtask::LocalGameVersion::archivePathFor(folder, name);
  if (packagePath.isEmpty()) {
    _finishLater(std::move(done), false);
    return;
  }
  // Started for a room: the helper's window closes by itself when the version is here.
  download(name, version.download_url, packagePath, true,
           [this, folder, name, upgradeUrl, done = std::move(done)](bool) {
             webtask::LocalGameVersion fetched;
             if (!webtask::LocalGameVersion::find(folder, name, &fetched)) {
               if (done) done(false);
               return;
             }
             _installAndUpgrade(fetched, upgradeUrl, done);
           });
}

void GameFlows::_installAndUpgrade(const webtask::LocalGameVersion& local, const URL& upgradeUrl,
                                   Done done) {
  // upgrade's result is ignored, so once the version is installed, done hears true whatever the
  // upgrade step returned.
  const auto upgradeThen = [this, folder = local.folder(), upgradeUrl, done]() {
    upgrade(u"更新游戏资源", upgradeUrl, folder, [done](bool) {
      if (done) done(true);
    });
  };
  if (local.isInstalled()) {
    upgradeThen();
    return;
  }
  installGameVersion(&local, [this, upgradeThen, done](bool installed) {
    if (!installed) {
      // Only an install failure is reported to the player here.
      if (m_warning) m_warning(QStringLiteral("错误"), QStringLiteral("安装失败！"));
      if (done) done(false);
      return;
    }
    upgradeThen();
  });
}

#include "ui/flows/GameFlows.h"

#include <QWidget>
#include <memory>

#include "core/io/FileSystem.h"
#include "core/lang/Assert.h"
#include "core/lang/Path.h"
#include "ui/BlockingJob.h"
#include "ui/Launchers.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "webtask/api/Client.h"
#include "webtask/game/ArchiveUnpacker.h"
#include "webtask/game/LocalGameMap.h"
#include "webtask/game/LocalGameVersion.h"

using gt::core::String;
using gt::net::URL;

GameFlows::GameFlows(webtask::Client* client, QWidget* window)
    : QObject(window), m_client(client), m_window(window), m_java(client->applicationDirectory()) {
  GT_ASSERT(m_client);
}

void GameFlows::setPrompts(Question question, Warning warning) {
  m_question = std::move(question);
  m_warning = std::move(warning);
}

bool GameFlows::_runJob(const QString& text, std::function<void()> job, int lingerMs) {
  // The pump behind the panel turns the event loop for painting; the session's polls, answers
  // and deadlines wait for the end of the flow instead of running inside it.
  if (m_session) m_session->hold();
  const bool ran = runBlockingJob(m_window, text, std::move(job), lingerMs);
  if (m_session) m_session->release();
  return ran;
}

void GameFlows::download(const String& caption, const URL& url, const String& saveFile,
                         bool autoClose) {
  const String programDirectory = m_client->programDirectory();
  const String address = url.toString();
  _runJob(QStringLiteral("正在下载，请稍等……"), [=] {
    gt::core::FileSystem::makeDirectories(gt::core::Path::getDirectory(saveFile));
    launchers::startDownloader(programDirectory, caption, address, saveFile, autoClose);
  });
}

void GameFlows::upgrade(const String& caption, const URL& url, const String& directory) {
  const String programDirectory = m_client->programDirectory();
  const String address = url.toString();
  _runJob(QStringLiteral("正在校验资源完整性，请稍等……"), [=] {
    if (launchers::checkUpgrade(programDirectory, address, directory))
      launchers::startUpgradeWizard(programDirectory, caption, address, directory);
  });
}

bool GameFlows::activeJava() {
  const String javawPath = m_client->properties().get(u"javaw.path");
  if (!javawPath.isEmpty()) return true;
  const String programDirectory = m_client->programDirectory();
  const webtask::JavaRuntime java = m_java;
  if (!java.needsInstall(javawPath)) return true;
  URL archive = m_client->downloadAddress();
  archive.path = webtask::JavaRuntime::ARCHIVE_PATH;
  archive.query.clear();
  const String archiveUrl = archive.toString();
  const auto limits = webtask::ArchiveUnpacker::limitsFrom(m_client->properties());
  // Written by the worker, read here only after it has ended.
  auto installed = std::make_shared<bool>(false);
  _runJob(QStringLiteral("正在安装JAVA，请稍等……"), [=] {
    *installed = java.install(
        archiveUrl,
        [&](const String& caption, const String& url, const String& saveFile) {
          return launchers::startDownloader(programDirectory, caption, url, saveFile, false) ==
                 launchers::DownloadOutcome::Ended;
        },
        limits);
  });
  return *installed;
}

bool GameFlows::_runGameFileFlow(const QString& text, const std::function<bool()>& work) {
  auto result = std::make_shared<bool>(false);
  _runJob(
      text, [=] { *result = work(); }, 1000);
  emit localFilesChanged();
  return *result;
}

bool GameFlows::installGameVersion(const webtask::LocalGameVersion* version) {
  if (!version) return false;
  const webtask::LocalGameVersion record = *version;
  const auto limits = webtask::ArchiveUnpacker::limitsFrom(m_client->properties());
  return _runGameFileFlow(QStringLiteral("正在安装 %1, 请稍等……").arg(toQString(record.name())),
                          [=] { return record.install(limits); });
}

bool GameFlows::installGameMap(const webtask::LocalGameMap* map) {
  if (!map) return false;
  const webtask::LocalGameMap record = *map;
  const auto limits = webtask::ArchiveUnpacker::limitsFrom(m_client->properties());
  return _runGameFileFlow(QStringLiteral("正在安装 %1, 请稍等……").arg(toQString(record.name())),
                          [=] { return record.install(limits); });
}

bool GameFlows::uninstallGameMap(const webtask::LocalGameMap* map) {
  if (!map) return false;
  const webtask::LocalGameMap record = *map;
  return _runGameFileFlow(QStringLiteral("正在卸载 %1, 请稍等……").arg(toQString(record.name())),
                          [=] { return record.uninstall(); });
}

bool GameFlows::removeGameMap(const webtask::LocalGameMap* map) {
  if (!map) return false;
  const webtask::LocalGameMap record = *map;
  return _runGameFileFlow(QStringLiteral("正在删除 %1, 请稍等……").arg(toQString(record.name())),
                          [=] { return record.remove(); });
}

bool GameFlows::prepareGameVersion(const webtask::GameVersion& version) {
  const String name = webtask::LocalGameVersion::nameFor(version.number, version.caption);
  const String folder = webtask::LocalGameVersion::versionsFolder(m_client->applicationDirectory());
  webtask::LocalGameVersion local;
  if (!webtask::LocalGameVersion::find(folder, name, &local)) {
    if (!m_question ||
        !m_question(QStringLiteral("下载"), QStringLiteral("该版本未下载, 是否现在下载？\r\n(") +
                                                toQString(name) + QLatin1Char(')'))) {
      return false;
    }
    const String packagePath = webtask::LocalGameVersion::archivePathFor(folder, name);
    if (packagePath.isEmpty()) return false;
    // Started for a room: the helper's window closes by itself when the version is here.
    download(name, version.download_url, packagePath, true);
    if (!webtask::LocalGameVersion::find(folder, name, &local)) return false;
  }
  if (!local.isInstalled() && !installGameVersion(&local)) {
    if (m_warning) m_warning(QStringLiteral("错误"), QStringLiteral("安装失败！"));
    return false;
  }
  upgrade(u"更新游戏资源", version.upgrade_url, local.folder());
  return true;
}

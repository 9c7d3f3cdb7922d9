#pragma once
// The flows that make the game ready on this machine, shared by the pages: a usable Java, the
// download helper, the upgrade check of a game folder, install, uninstall and removal of game
// versions and maps, and preparing a room's game version (offer its download, install it, bring
// its files up to date). Each runs its work on a worker behind the waiting panel over the
// window; the work never touches a widget. Owned by the main window. User-interface thread only.

#include <QObject>
#include <QString>
#include <functional>

#include "core/lang/String.h"
#include "net/http/URL.h"
#include "webtask/api/Client.h"
#include "webtask/api/GameVersion.h"
#include "webtask/game/JavaRuntime.h"

class ClientSession;
class QWidget;

namespace webtask {
class LocalGameMap;
class LocalGameVersion;
}  // namespace webtask

class GameFlows : public QObject {
  Q_OBJECT

 public:
  // Puts a yes/no question to the player; true for "yes".
  using Question = std::function<bool(const QString& caption, const QString& text)>;
  // Tells the player of a failure.
  using Warning = std::function<void(const QString& caption, const QString& text)>;

  // client and window (where the waiting panel shows) must outlive this.
  GameFlows(webtask::Client* client, QWidget* window);

  // How the flows talk to the player; the window installs its message boxes. Without a question
  // a flow takes "no" for the answer; without a warning the failure is only returned.
  void setPrompts(Question question, Warning warning);

  // While a flow's work runs behind the waiting panel, session (may be null) is held: nothing of
  // it runs inside the panel's pump.
  void setSession(ClientSession* session) { m_session = session; }
  webtask::Client& client() const { return *m_client; }
  QWidget* window() const { return m_window; }

  // The download helper fetches url into saveFile; with autoClose its window closes by itself
  // when done.
  void download(const gt::core::String& caption, const gt::net::URL& url,
                const gt::core::String& saveFile, bool autoClose = false);
  // The upgrade helper checks directory against url and runs its wizard when they differ.
  void upgrade(const gt::core::String& caption, const gt::net::URL& url,
               const gt::core::String& directory);
  // Makes sure a usable Java runtime exists before the game starts; false when none could be
  // installed (the user cancelled the download or the helper could not start).
  bool activeJava();
  // Where activeJava looks for a runtime; by default the application directory, then the
  // machine's runtimes.
  void setJavaRuntime(const webtask::JavaRuntime& java) { m_java = java; }
  // The local game-file flows; a null record fails at once. The local files are read again
  // afterwards (localFilesChanged).
  bool installGameVersion(const webtask::LocalGameVersion* version);
  bool installGameMap(const webtask::LocalGameMap* map);
  bool uninstallGameMap(const webtask::LocalGameMap* map);
  bool removeGameMap(const webtask::LocalGameMap* map);
  // Makes version usable here: offers its download (closing by itself when done), installs it
  // and brings its files up to date. False when it is not usable (the player has been told why,
  // or declined).
  bool prepareGameVersion(const webtask::GameVersion& version);

 signals:
  void localFilesChanged();

 private:
  bool _runGameFileFlow(const QString& text, const std::function<bool()>& work);
  // runBlockingJob with the session held.
  bool _runJob(const QString& text, std::function<void()> job, int lingerMs = 0);

  webtask::Client* m_client;
  QWidget* m_window;
  Question m_question;
  Warning m_warning;
  webtask::JavaRuntime m_java;
  ClientSession* m_session = nullptr;
};

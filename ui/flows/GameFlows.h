#pragma once
// The flows that make the game ready on this machine, shared by the pages: a usable Java, the
// download helper, the upgrade check of a game folder, install, uninstall and removal of game
// versions and maps, and preparing a room's game version (offer its download, install it, bring
// its files up to date).
//
// Each step runs its work on the flows' own worker behind the waiting panel over the window, and
// the window thread goes on turning its ordinary event loop meanwhile: no loop of its own, so the
// session's polls and answers keep coming and user input waits behind the modal panel. A flow
// reports its end through its Done, on the window thread, from a later turn of the loop (never
// from inside the call that started it). One step runs at a time: a flow asked for while one runs
// ends at once with false. The work never touches a widget; it gets copies of what it needs.
// Owned by the main window; destroying it waits for the step under way (a helper program the
// player sees), and drops the Done of every flow not yet ended. User-interface thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "core/lang/String.h"
#include "net/http/URL.h"
#include "webtask/api/Client.h"
#include "webtask/api/GameVersion.h"
#include "webtask/game/JavaRuntime.h"

class PendingDialog;
class QWidget;

namespace gt {
namespace util {
class TaskPool;
}
}  // namespace gt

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
  // Hears how a flow ended; may be empty.
  using Done = std::function<void(bool ok)>;
  // Work for the worker; returns whether it succeeded.
  using Job = std::function<bool()>;

  // client and window (where the waiting panel shows) must outlive this.
  GameFlows(webtask::Client* client, QWidget* window);
  ~GameFlows() override;

  // How the flows talk to the player; the window installs its message boxes. Without a question
  // a flow takes "no" for the answer; without a warning the failure is only returned.
  void setPrompts(Question question, Warning warning);

  webtask::Client& client() const { return *m_client; }
  QWidget* window() const { return m_window; }
  // A step's work is under way (its panel is up).
  bool isBusy() const { return m_busy; }

  // done, run only while context lives: for a page or dialog that may go before the flow ends.
  static Done within(QObject* context, Done done);

  // Runs job on the worker with the waiting panel showing text over `over` (null: the window);
  // an empty text shows no panel, for a step too short to be seen. The panel stays up lingerMs
  // more after the job, then closes and done hears the job's result. While a step runs, another
  // is refused (done hears false).
  void runBehindPanel(const QString& text, Job job, Done done, int lingerMs = 0,
                      QWidget* over = nullptr);

  // The download helper fetches url into saveFile; with autoClose its window closes by itself
  // when done. done hears whether the helper ran (not whether the file came).
  void download(const gt::core::String& caption, const gt::net::URL& url,
                const gt::core::String& saveFile, bool autoClose, Done done);
  // The upgrade helper checks directory against url and runs its wizard when they differ.
  void upgrade(const gt::core::String& caption, const gt::net::URL& url,
               const gt::core::String& directory, Done done);
  // Makes sure a usable Java runtime exists before the game starts; false when none could be
  // installed (the user cancelled the download or the helper could not start).
  void activeJava(Done done);
  // Where activeJava looks for a runtime; by default the application directory, then the
  // machine's runtimes.
  void setJavaRuntime(const webtask::JavaRuntime& java) { m_java = java; }
  // The local game-file flows; a null record fails. The local files are read again afterwards
  // (localFilesChanged).
  void installGameVersion(const webtask::LocalGameVersion* version, Done done);
  void installGameMap(const webtask::LocalGameMap* map, Done done);
  void uninstallGameMap(const webtask::LocalGameMap* map, Done done);
  void removeGameMap(const webtask::LocalGameMap* map, Done done);
  // Makes version usable here: offers its download (closing by itself when done), installs it
  // and brings its files up to date. False when it is not usable (the player has been told why,
  // or declined).
  void prepareGameVersion(const webtask::GameVersion& version, Done done);

 signals:
  void localFilesChanged();

 private:
  // done(ok) from a later turn of the loop, unless this object goes first.
  void _finishLater(Done done, bool ok);
  void _runGameFileFlow(const QString& text, Job work, Done done);
  void _installJava(Done done);
  // The version's files are here: install them if needed, then bring them up to date.
  void _installAndUpgrade(const webtask::LocalGameVersion& local, const gt::net::URL& upgradeUrl,
                          Done done);

  webtask::Client* m_client;
  QWidget* m_window;
  Question m_question;
  Warning m_warning;
  webtask::JavaRuntime m_java;
  bool m_busy = false;
  // Up while a step runs; a child of the widget it covers, which may go first.
  QPointer<PendingDialog> m_panel;
  std::unique_ptr<gt::util::TaskPool> m_worker;
};

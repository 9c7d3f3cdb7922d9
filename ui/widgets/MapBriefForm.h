#pragma once
// One tile of the map store: a map's picture and caption; a click asks the store to open the
// map's dialog (mapOpenRequested). The
// picture is fetched on the tile's own one-thread pool into the picture cache and shown from
// there; the tile's timer brings the results back to the user-interface thread. Owned by the
// store's form. User-interface thread only.

#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>

#include "core/lang/String.h"
#include "util/dist/TaskPool.h"
#include "webtask/api/GameMap.h"

namespace Ui {
class MapBriefForm;
}

class MapBriefForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int DISPATCH_MS = 1000;
  static constexpr int PICTURE_LIMIT_MS = 30000;
  // A picture larger than this is not a map picture; it is not downloaded any further.
  static constexpr int PICTURE_MAX_BYTES = 8 * 1024 * 1024;

  explicit MapBriefForm(QWidget* parent = nullptr);
  ~MapBriefForm() override;

  // Called once by the store; from then on the tile's timer brings picture results back.
  void start();
  // Shows the map's caption and its picture (from the cache, or downloaded into it).
  void setMap(const webtask::GameMap& map);
  const webtask::GameMap& map() const { return m_map; }

  // The cache folder + "/ImgCache": the temporary directory + "/Vantorel/ImgCache" for a
  // portable copy, $XDG_CACHE_HOME/Vantorel/ImgCache for an installed one. Any thread.
  static gt::core::String imageCacheFolder();
  // Where the picture of map is cached: the folder + "/" + a digest of the caption + "." + the
  // extension of the picture's address ("img" when that is not a plain short extension). The
  // caption comes from the service, so it never becomes a file name itself: no caption can
  // reach outside the folder and two different captions never share a file. Any thread.
  static gt::core::String cacheFileFor(const webtask::GameMap& map);

 signals:
  // The player clicked the picture or the caption of map.
  void mapOpenRequested(const webtask::GameMap& map);

 private slots:
  void on_btnMainImage_clicked();
  void on_btnCaption_clicked();
  void _on_timerTimeout();

 private:
  enum class Fetch { Stored, NotAPicture, Failed };
  void _reloadImg();
  // Shows the picture file in place of the text; false when it is missing or not a picture.
  bool _showPicture(const gt::core::String& file);
  void _showText(const QString& text);
  // The button's own style: the picture, or none for a text; unchanged, nothing is done.
  void _setPicture(const QString& styleSheet);
  // The download of a picture into its cache file, on the pool's worker.
  static Fetch _fetch(const gt::net::URL& url, const gt::core::String& file,
                      const std::shared_ptr<std::atomic<bool>>& stop);

  std::unique_ptr<Ui::MapBriefForm> ui;
  webtask::GameMap m_map;
  // Counts setMap calls: a result for an earlier map is not shown on this one.
  int m_generation = 0;
  QTimer m_timer;
  // Set when the tile goes, so that a download under way ends at once.
  std::shared_ptr<std::atomic<bool>> m_stop;
  // Last, so that it is destroyed first: its worker may still be in a task.
  gt::util::TaskPool m_pool;
};

#include "ui/widgets/MapBriefForm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <QStyle>
#include <cstdio>

#include "core/io/FileSystem.h"
#include "core/lang/ApplicationFolders.h"
#include "core/lang/Assert.h"
#include "core/lang/Path.h"
#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui_MapBriefForm.h"
#include "util/Md5.h"
#include "util/RawHttpClient.h"
#include "util/WebClient.h"

using gt::core::FileSystem;
using gt::core::String;

namespace {

const char* const kLoading = "图片加载中……";
const char* const kDownloadFailed = "图片下载失败";
const char* const kLoadFailed = "图片载入失败";

// The extension of the picture's address: the text after the last "." of its path, kept only
// when it is a plain short extension ("png", "jpg"); the address comes from the service.
String pictureExtension(const gt::net::URL& url) {
  const String& path = url.path;
  const int dot = path.lastIndexOf(u'.');
  const String extension = dot < 0 ? String() : path.mid(dot + 1, path.length());
  bool plain = !extension.isEmpty() && extension.length() <= 8;
  for (char16_t unit : extension) {
    const bool alnum = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                       (unit >= u'0' && unit <= u'9');
    if (!alnum) plain = false;
  }
  return plain ? extension : String(u"img");
}

// The temporary directory is shared with the machine's other users: a cache folder (or its
// parent) that is a link or belongs to someone else could send the picture onto any file of
// this user, so it is not written into. A folder of our own that others may write into is made
// private first.
bool isOwnFolder(const String& folder) {
  struct stat info;
  const std::string path = folder.toStdString();
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    return false;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

bool isPicture(const QString& file) {
  QImageReader reader(file);
  return !reader.read().isNull();
}

}  // namespace

MapBriefForm::MapBriefForm(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::MapBriefForm),
      m_stop(std::make_shared<std::atomic<bool>>(false)),
      m_pool(1) {
  ui->setupUi(this);
  connect(&m_timer, &QTimer::timeout, this, &MapBriefForm::_on_timerTimeout);
}

MapBriefForm::~MapBriefForm() {
  m_timer.stop();
  m_stop->store(true);
}

void MapBriefForm::start() {
  m_timer.start(DISPATCH_MS);
}

void MapBriefForm::setMap(const webtask::GameMap& map) {
  m_map = map;
  ui->btnCaption->setText(toQString(map.caption));
  ui->btnCaption->setToolTip(servicetext::plainToolTip(toQString(map.caption)));
  _reloadImg();
}

String MapBriefForm::imageCacheFolder() {
  return gt::core::ApplicationFolders::forThisProgram().cacheDirectory() + u"/ImgCache";
}

String MapBriefForm::cacheFileFor(const webtask::GameMap& map) {
  return imageCacheFolder() + u"/" + gt::util::Md5::ofBytes(map.caption.toUtf8()) + u"." +
         pictureExtension(map.img_main_url);
}

void MapBriefForm::_reloadImg() {
  ++m_generation;
  _showText(QString::fromUtf8(kLoading));
  const String file = cacheFileFor(m_map);
  if (FileSystem::fileExists(file)) {
    if (_showPicture(file)) return;
    // A cache file that is not a picture (written by an older client, or damaged) is fetched
    // again rather than kept.
    FileSystem::deleteFile(file);
  }
  m_pool.cancelPending();
  const gt::net::URL url = m_map.img_main_url;
  const int generation = m_generation;
  const std::shared_ptr<std::atomic<bool>> stop = m_stop;
  m_pool.post([this, url, file, generation, stop](gt::util::TaskPool::Completion& completion) {
    const Fetch fetch = _fetch(url, file, stop);
    completion = [this, file, generation, fetch] {
      if (generation != m_generation) return;  // the tile shows another map by now
      if (fetch == Fetch::Failed) {
        _showText(QString::fromUtf8(kDownloadFailed));
      } else if (fetch == Fetch::NotAPicture || !_showPicture(file)) {
        _showText(QString::fromUtf8(kLoadFailed));
      }
    };
  });
}

MapBriefForm::Fetch MapBriefForm::_fetch(const gt::net::URL& url, const String& file,
                                         const std::shared_ptr<std::atomic<bool>>& stop) {
  gt::util::RawHttpClient raw(0);
  raw.abortCheck = [stop](bool& abort) {
    if (stop->load()) abort = true;
  };
  gt::util::WebClient web(&raw);
  web.setRequestTimeout(PICTURE_LIMIT_MS);
  web.setTotalTimeout(PICTURE_LIMIT_MS);
  if (!web.get(url)) return Fetch::Failed;
  const gt::core::Binary& body = web.lastResponse().content;
  if (body.length() > PICTURE_MAX_BYTES) return Fetch::NotAPicture;
  // An error page or a cut-off file is never kept: a later visit downloads it again.
  QImage picture;
  if (body.length() == 0 || !picture.loadFromData(body.data(), body.length()))
    return Fetch::NotAPicture;
  const String folder = gt::core::Path::getDirectory(file);
  if (!FileSystem::makeDirectories(folder) || !isOwnFolder(gt::core::Path::getDirectory(folder)) ||
      !isOwnFolder(folder))
    return Fetch::Failed;
  // Written beside the cache file and moved into place, so that no reader sees half a picture.
  // The part's name is unique: other tiles and other running clients share the cache.
  static std::atomic<int> parts{0};
  const String part = file + u"." + String::valueOf(static_cast<long long>(::getpid())) + u"." +
                      String::valueOf(static_cast<long long>(++parts)) + u".part";
  if (!FileSystem::writeFile(part, body) ||
      std::rename(part.toStdString().c_str(), file.toStdString().c_str()) != 0) {
    FileSystem::deleteFile(part);
    return Fetch::Failed;
  }
  return Fetch::Stored;
}

bool MapBriefForm::_showPicture(const String& file) {
  const QString path = toQString(file);
  if (!FileSystem::fileExists(file) || !isPicture(path)) return false;
  QString url = path;
  url.replace(QLatin1Char('\\'), QLatin1Char('/'));
  url.replace(QLatin1Char('"'), QStringLiteral("%22"));
  ui->btnMainImage->setText(QString());
  _setPicture(QStringLiteral("image: url(\"%1\");").arg(url));
  return true;
}

void MapBriefForm::_showText(const QString& text) {
  ui->btnMainImage->setText(text);
  _setPicture(QString());
}

void MapBriefForm::_setPicture(const QString& styleSheet) {
  QPushButton* image = ui->btnMainImage;
  const bool loaded = !styleSheet.isEmpty();
  if (image->styleSheet() == styleSheet && image->property("loaded").toBool() == loaded) return;
  image->setProperty("loaded", loaded);
  image->setStyleSheet(styleSheet);
  // The property is part of a selector, so a shown button takes its new look from a fresh
  // polish; one not shown yet is polished when it first is.
  if (image->testAttribute(Qt::WA_WState_Polished)) {
    image->style()->unpolish(image);
    image->style()->polish(image);
  }
}

void MapBriefForm::_on_timerTimeout() {
  m_pool.dispatch();
}

void MapBriefForm::on_btnMainImage_clicked() {
  emit mapOpenRequested(m_map);
}

void MapBriefForm::on_btnCaption_clicked() {
  emit mapOpenRequested(m_map);
}

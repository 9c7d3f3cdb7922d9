#include "ui/dialogs/MapDialog.h"

#include <QListView>
#include <QPointer>
#include <QThread>
#include <memory>

#include "core/util/Wildcard.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/text/QtText.h"
#include "ui/text/RichTextSanitizer.h"
#include "ui/text/SafeTextDocument.h"
#include "ui/widgets/WindowMove.h"
#include "ui_MapDialog.h"
#include "util/RawHttpClient.h"
#include "util/WebClient.h"
#include "webtask/game/LocalGameMap.h"
#include "webtask/game/LocalGameVersion.h"

using gt::core::Array;
using gt::core::String;
using webtask::LocalGameMap;
using webtask::LocalGameVersion;

MapDialog::MapDialog(const webtask::GameMap& map, GameFlows* flows, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      ui(new Ui::MapDialog),
      m_map(map),
      m_flows(flows) {
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  ui->textEditDesc->setDocument(new SafeTextDocument(ui->textEditDesc));
  ui->comboBoxGameVersion->setView(new QListView(ui->comboBoxGameVersion));
  ui->labelCaption->setText(toQString(map.caption));
  ui->comboBoxGameVersion->addItem(QStringLiteral("请选择安装到哪一个版本……"));
  on_comboBoxGameVersion_currentIndexChanged(ui->comboBoxGameVersion->currentIndex());
  _loadDescription();
  _listVersions();
}

MapDialog::~MapDialog() = default;

void MapDialog::_loadDescription() {
  // The description comes from the network: a worker reads it so that the dialog paints and
  // answers while the server is slow. A dialog closed before the answer simply never gets it
  // (the queued call dies with its context object).
  struct Result {
    bool ok = false;
    String text;
  };
  auto result = std::make_shared<Result>();
  const gt::net::URL url = m_map.desc_url;
  QThread* reader = QThread::create([url, result] {
    gt::util::RawHttpClient raw(0);
    gt::util::WebClient web(&raw);
    web.setRequestTimeout(DESCRIPTION_LIMIT_MS);
    web.setTotalTimeout(DESCRIPTION_LIMIT_MS);
    if (!web.get(url)) return;
    result->text = String::fromUtf8(web.lastResponse().content).trimmed();
    result->ok = true;
  });
  connect(reader, &QThread::finished, this, [this, result] {
    m_descriptionLoaded = true;
    if (!result->ok) return;
    // Rich descriptions keep a safe subset of their markup, in a document that loads nothing.
    const QString text = toQString(result->text);
    if (result->text.startsWith(u"<html"))
      ui->textEditDesc->setHtml(RichTextSanitizer::sanitize(text));
    else
      ui->textEditDesc->setPlainText(text.left(RichTextSanitizer::MAX_INPUT_CHARS));
  });
  connect(reader, &QThread::finished, reader, &QObject::deleteLater);
  reader->start();
}

void MapDialog::_listVersions() {
  if (!m_flows) return;
  Array<LocalGameVersion> versions;
  LocalGameVersion::list(LocalGameVersion::versionsFolder(m_flows->client().applicationDirectory()),
                         &versions);
  for (const LocalGameVersion& version : versions) {
    if (!version.isInstalled()) continue;
    if (!gt::core::Wildcard::matchAny(version.release(), m_map.version_numbers)) continue;
    const String saves = version.savesFolder();
    QString text = toQString(version.name());
    if (LocalGameMap::isDownloaded(saves, m_map.caption)) text += QStringLiteral(" [已存在]");
    ui->comboBoxGameVersion->addItem(text, toQString(saves));
    const int item = ui->comboBoxGameVersion->count() - 1;
    ui->comboBoxGameVersion->setItemData(item, toQString(version.name()), ROLE_VERSION_NAME);
  }
}

void MapDialog::on_comboBoxGameVersion_currentIndexChanged(int index) {
  ui->btnOK->setVisible(index > 0);
}

void MapDialog::on_btnClose_clicked() {
  reject();
}

void MapDialog::on_btnCancel_clicked() {
  reject();
}

void MapDialog::on_btnOK_clicked() {
  const int index = ui->comboBoxGameVersion->currentIndex();
  if (index < 1) {
    MessageDialog(this).showWarning(QStringLiteral("提示"),
                                    QStringLiteral("请选择安装到哪一个版本。"));
    return;
  }
  if (!m_flows) return;
  // The item keeps the version's name itself, so that a name holding a space is found too.
  const String name =
      fromQString(ui->comboBoxGameVersion->itemData(index, ROLE_VERSION_NAME).toString());
  const String versionsFolder =
      LocalGameVersion::versionsFolder(m_flows->client().applicationDirectory());
  LocalGameVersion version;
  if (!LocalGameVersion::find(versionsFolder, name, &version)) {
    MessageDialog(this).showWarning(QStringLiteral("错误"), QStringLiteral("版本载入失败！"));
    return;
  }
  const String saves = version.savesFolder();
  // Empty for a caption that may not become a file name: such a map is never downloaded.
  const String target = LocalGameMap::archivePathFor(saves, m_map.caption);
  GameFlows* flows = m_flows;
  QWidget* over = m_flows->window();
  const webtask::GameMap map = m_map;
  accept();
  if (target.isEmpty()) {
    MessageDialog(over).showWarning(QStringLiteral("安装失败"),
                                    QStringLiteral("地图安装失败，请确认游戏saves文件夹可写入！"));
    return;
  }
  // This dialog is gone by the time the download ends: the rest of the flow belongs to the
  // window (the flows go with it, and their steps with them).
  QPointer<QWidget> window(over);
  flows->download(map.caption, map.download_url, target, false, [flows, window, saves, map](bool) {
    LocalGameMap local;
    if (!window || !LocalGameMap::find(saves, map.caption, &local)) return;
    const auto install = [flows, window, local]() {
      flows->installGameMap(&local, [window](bool installed) {
        if (!window) return;
        if (installed) {
          MessageDialog(window).showSuccess(
              QStringLiteral("安装完成"),
              QStringLiteral("地图安装完成，在游戏中已经可以选择此地图。"));
        } else {
          MessageDialog(window).showWarning(
              QStringLiteral("安装失败"),
              QStringLiteral("地图安装失败，请确认游戏saves文件夹可写入！"));
        }
      });
    };
    if (!local.isInstalled()) {
      install();
      return;
    }
    if (!MessageDialog(window).askQuestion(QStringLiteral("覆盖安装"),
                                           QStringLiteral("此地图已经存在，是否覆盖原有存档？")))
      return;
    flows->uninstallGameMap(&local, [install](bool) { install(); });
  });
}

void MapDialog::mousePressEvent(QMouseEvent* event) {
  if (!startMoveFromStrip(this, event, ui->imgBanner)) QDialog::mousePressEvent(event);
}

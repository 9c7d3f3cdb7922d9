#include "ui/pages/MapStoreForm.h"

#include <QListView>

#include "core/lang/Assert.h"
#include "ui/MainWindow.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui/widgets/MapBriefForm.h"
#include "ui_MapStoreForm.h"

using gt::core::Array;
using gt::core::String;

namespace {

const char* const kAllTypes = "全部";

// The decimal number at the start of text (leading spaces and a sign allowed), 0 when none.
int leadingNumber(const QString& text) {
  return fromQString(text).toInt();
}

}  // namespace

MapStoreForm::MapStoreForm(QWidget* parent) : QWidget(parent), ui(new Ui::MapStoreForm) {
  ui->setupUi(this);
  ui->comboBoxType->setView(new QListView(ui->comboBoxType));
  ui->toolButton->setIcon(QIcon(QStringLiteral(":/resources/icon_publish.png")));
  MapBriefForm* tiles[PAGE_SIZE] = {
      ui->widgetMapBrief_0, ui->widgetMapBrief_1, ui->widgetMapBrief_2,  ui->widgetMapBrief_3,
      ui->widgetMapBrief_4, ui->widgetMapBrief_5, ui->widgetMapBrief_6,  ui->widgetMapBrief_7,
      ui->widgetMapBrief_8, ui->widgetMapBrief_9, ui->widgetMapBrief_10, ui->widgetMapBrief_11};
  for (int i = 0; i < PAGE_SIZE; ++i) {
    m_tiles[i] = tiles[i];
    m_tiles[i]->attach(this);
  }
}

MapStoreForm::~MapStoreForm() = default;

void MapStoreForm::attach(MainWindow* mainWindow) {
  GT_ASSERT_TEXT(mainWindow, "mainWindow");
  m_mainWindow = mainWindow;
}

MapBriefForm* MapStoreForm::tile(int index) const {
  return index >= 0 && index < PAGE_SIZE ? m_tiles[index] : nullptr;
}

void MapStoreForm::reload() {
  _reloadTypes();
  refresh();
}

void MapStoreForm::refresh() {
  const String type = ui->comboBoxType->currentIndex() <= 0
                          ? String()
                          : fromQString(ui->comboBoxType->currentText());
  _loadPage(type, currentPage());
}

void MapStoreForm::_reloadTypes() {
  if (!m_mainWindow) return;
  webtask::ApiClient& api = m_mainWindow->client().apiClient();
  Array<String> types;
  if (!api.enumGameMapTypes(&types) && !api.enumGameMapTypes(&types)) return;
  ui->comboBoxType->clear();
  ui->comboBoxType->addItem(QString::fromUtf8(kAllTypes));
  for (const String& type : types) ui->comboBoxType->addItem(toQString(type));
}

void MapStoreForm::_loadPage(const String& type, int page) {
  if (!m_mainWindow) return;
  webtask::ApiClient& api = m_mainWindow->client().apiClient();
  const int offset = page <= 0 ? 0 : (page - 1) * PAGE_SIZE;
  Array<webtask::GameMap> maps;
  int total = 0;
  if (!api.enumGameMaps(type, offset, PAGE_SIZE, &maps, &total) &&
      !api.enumGameMaps(type, offset, PAGE_SIZE, &maps, &total)) {
    MessageDialog(m_mainWindow)
        .showWarning(QStringLiteral("错误"),
                     QStringLiteral("查询失败: ") + toQString(api.errorMessage()));
    return;
  }
  for (int i = 0; i < PAGE_SIZE; ++i) {
    const bool shown = i < maps.count();
    m_tiles[i]->setVisible(shown);
    if (shown) m_tiles[i]->setMap(maps[i]);
  }
  setPage(page, servicetext::pageCount(total, PAGE_SIZE));
}

void MapStoreForm::setPage(int page, int count) {
  if (count < 1) count = 1;
  if (page < 1) page = 1;
  if (page > count) page = count;
  ui->labelPage->setText(QStringLiteral("%1/%2").arg(page).arg(count));
}

int MapStoreForm::currentPage() const {
  const QString text = ui->labelPage->text();
  return leadingNumber(text.section(QLatin1Char('/'), 0, 0));
}

int MapStoreForm::pageCount() const {
  const QString text = ui->labelPage->text();
  return leadingNumber(text.section(QLatin1Char('/'), 1, 1));
}

void MapStoreForm::on_btnPageLeft_clicked() {
  setPage(currentPage() - 1, pageCount());
  refresh();
}

void MapStoreForm::on_btnPageRight_clicked() {
  setPage(currentPage() + 1, pageCount());
  refresh();
}

void MapStoreForm::on_comboBoxType_textActivated(const QString&) {
  setPage(1, 1);
  refresh();
}

void MapStoreForm::on_toolButton_clicked() {
  if (!m_mainWindow) return;
  m_mainWindow->openUrl(servicepages::sitePage(m_mainWindow->client(), u"publish_map"));
}

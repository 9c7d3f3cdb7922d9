/*
 * Shows the service's maps as a grid of tiles, one page at a time, filtered by map type, and opens
 * a map's dialog when a tile asks. Like the hall, the page number lives only in the "page/pages"
 * label. A map page reply stores its maps in m_maps, and then the tiles are filled a few per
 * event-loop turn. The m_fill counter makes a newer page's fill cancel an older one. Type and page
 * requests are each cancelled when a newer one of the same kind starts.
 */
#include "ui/pages/MapStoreForm.h"

#include <QListView>
#include <QTimer>
#include <algorithm>

#include "core/lang/Assert.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/MapDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui/widgets/MapBriefForm.h"
#include "ui_MapStoreForm.h"

using gt::core::Array;
using gt::core::String;

namespace {

// The first type item means no type filter; refresh sends an empty type for index 0.
const char* const kAllTypes = "全部";

// The decimal number at the start of text (leading spaces and a sign allowed), 0 when none.
int leadingNumber(const QString& text) {
  return fromQString(text).toInt();
}

}  // namespace

MapStoreForm::MapStoreForm(QWidget* parent) : QWidget(parent), ui(new Ui::MapStoreForm) {
  ui->setupUi(this);
  // The combo's popup is given a list view that the combo owns.
  ui->comboBoxType->setView(new QListView(ui->comboBoxType));
  ui->toolButton->setIcon(QIcon(QStringLiteral(":/resources/icon_publish.png")));
  MapBriefForm* tiles[PAGE_SIZE] = {
      ui->widgetMapBrief_0, ui->widgetMapBrief_1, ui->widgetMapBrief_2,  ui->widgetMapBrief_3,
      ui->widgetMapBrief_4, ui->widgetMapBrief_5, ui->widgetMapBrief_6,  ui->widgetMapBrief_7,
      ui->widgetMapBrief_8, ui->widgetMapBrief_9, ui->widgetMapBrief_10, ui->widgetMapBrief_11};
  for (int i = 0; i < PAGE_SIZE; ++i) {
    m_tiles[i] = tiles[i];
  }
}

MapStoreForm::~MapStoreForm() = default;

void MapStoreForm::attach(ClientSession* session, GameFlows* flows) {
  GT_ASSERT_TEXT(session, "session");
  GT_ASSERT_TEXT(flows, "flows");
  m_session = session;
  m_flows = flows;
  // Tiles are started only here, once a session and flows exist to serve them.
  for (MapBriefForm* tile : m_tiles) {
    connect(tile, &MapBriefForm::mapOpenRequested, this, &MapStoreForm::_openMap);
    tile->start();
  }
}

void MapStoreForm::_openMap(const webtask::GameMap& map) {
  if (!m_flows) return;
  // A copy: the tile may be given another map while the dialog is open.
  const webtask::GameMap shown = map;
  // The dialog is modal, so the copy outlives it.
  MapDialog dialog(shown, m_flows, m_flows->window());
  dialog.exec();
}

MapBriefForm* MapStoreForm::tile(int index) const {
  return index >= 0 && index < PAGE_SIZE ? m_tiles[index] : nullptr;
}

void MapStoreForm::reload() {
  _reloadTypes();
  refresh();
}

void MapStoreForm::refresh() {
  // Index 0 ("all"), or -1 on an empty combo, sends an empty type.
  const String type = ui->comboBoxType->currentIndex() <= 0
                          ? String()
                          : fromQString(ui->comboBoxType->currentText());
  _loadPage(type, currentPage());
}

void MapStoreForm::_reloadTypes() {
  if (!m_session) return;
  // Only the newest type request is kept; an older one still pending is cancelled.
  if (m_typesCall != 0) m_session->cancel(m_typesCall);
  m_typesCall = m_session->call<Array<String>>(
      [](webtask::ApiClient& api, Array<String>* types) { return api.enumGameMapTypes(types); },
      [this](const ServiceResult<Array<String>>& result) {
        m_typesCall = 0;
        // Out of reach: the types stay as they were.
        if (!result.ok()) return;
        // The chosen type is found again by its text after the refill. A type the service no
        // longer lists falls back to "all".
        const QString chosen = ui->comboBoxType->currentText();
        ui->comboBoxType->clear();
        ui->comboBoxType->addItem(QString::fromUtf8(kAllTypes));
        for (const String& type : result.value) ui->comboBoxType->addItem(toQString(type));
        const int again = ui->comboBoxType->findText(chosen);
        ui->comboBoxType->setCurrentIndex(again < 0 ? 0 : again);
      },
      0, this);
}

namespace {

struct MapPage {
  Array<webtask::GameMap> maps;
  int total = 0;
};

}  // namespace

void MapStoreForm::_loadPage(const String& type, int page) {
  if (!m_session) return;
  // Page 3 starts at 2 × PAGE_SIZE. Page 0 or below starts at 0.
  const int offset = page <= 0 ? 0 : (page - 1) * PAGE_SIZE;
  // The newest request wins: a page still on its way is given up.
  if (m_pageCall != 0) m_session->cancel(m_pageCall);
  m_pageCall = m_session->call<MapPage>(
      [type, offset](webtask::ApiClient& api, MapPage* out) {
        return api.enumGameMaps(type, offset, PAGE_SIZE, &out->maps, &out->total);
      },
      [this, page](const ServiceResult<MapPage>& result) {
        m_pageCall = 0;
        if (!result.ok()) {
          MessageDialog(window()).showWarning(
              QStringLiteral("错误"),
              QStringLiteral("查询失败: ") + toQString(result.error.text()));
          return;
        }
        // The maps are kept for the batched fill, which restarts at tile 0.
        m_maps = result.value.maps;
        m_filled = 0;
        setPage(page, servicetext::pageCount(result.value.total, PAGE_SIZE));
        // Raising m_fill makes any fill still scheduled from an earlier page stop at its next
        // turn.
        _fillTiles(++m_fill);
      },
      0, this);
}

void MapStoreForm::_fillTiles(int fill) {
  // A stale fill returns here, so two pages never write the tiles at the same time.
  if (fill != m_fill) return;
  // At most TILES_PER_TURN tiles are filled per turn, spreading the work over several event-loop
  // turns.
  const int end = std::min(m_filled + TILES_PER_TURN, static_cast<int>(PAGE_SIZE));
  for (; m_filled < end; ++m_filled) {
    const bool shown = m_filled < m_maps.count();
    m_tiles[m_filled]->setVisible(shown);
    if (shown) m_tiles[m_filled]->setMap(m_maps[m_filled]);
  }
  // The rest is queued on the event loop with the same fill number; tiles past the page's maps are
  // hidden.
  if (m_filled < PAGE_SIZE) QTimer::singleShot(0, this, [this, fill]() { _fillTiles(fill); });
}

void MapStoreForm::setPage(int page, int count) {
  if (count < 1) count = 1;
  // Page is raised to 1 before it is capped, and count is at least 1, so the label always holds a
  // page in range.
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
  // Clamping keeps page 1 on the first page, which is then read again.
  setPage(currentPage() - 1, pageCount());
  refresh();
}

void MapStoreForm::on_btnPageRight_clicked() {
  setPage(currentPage() + 1, pageCount());
  refresh();
}

void MapStoreForm::on_comboBoxType_textActivated(const QString&) {
  // A new type starts again at page 1.
  setPage(1, 1);
  refresh();
}

void MapStoreForm::on_toolButton_clicked() {
  if (!m_session) return;
  // Publishing happens on the service's site, opened with the session.
  servicepages::openWithSession(*m_session,
                                servicepages::sitePage(m_session->client(), u"publish_map"));
}

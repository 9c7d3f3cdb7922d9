/*
 * Builds the window's widgets in code and names each one for the style sheet loaded from the
 * library's resources. User actions go to the DemoGame, and each DemoGame signal becomes a chat
 * line, a _refresh() of the buttons and status, or a grid repaint. The grid holds a pointer to
 * whichever DemoWorld the game shows, so it is re-pointed on worldReset() and on each _refresh().
 * The LAN list is rebuilt from the listener on every changed().
 */
#include "demo-game/DemoGameWindow.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "demo-game/DemoGame.h"
#include "demo-game/DemoGridWidget.h"
#include "demo-game/LanWorldListener.h"

// The style sheet is compiled into this static library; its resources need an explicit start.
static void initResources() {
  // Kept in a function at global scope because Q_INIT_RESOURCE cannot be expanded inside a
  // namespace.
  Q_INIT_RESOURCE(demo_game);
}

namespace {

// Prefix for lines the game itself writes to the chat, as opposed to players' messages.
const char kSystem[] = "系统: ";

QString loadStyleSheet() {
  initResources();
  QFile file(QStringLiteral(":/demo-game/demo-game.qss"));
  // A missing resource gives an empty sheet, and the window falls back to the default style.
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

}  // namespace

DemoGameWindow::DemoGameWindow(const QString& nick, QWidget* parent)
    : QWidget(parent), m_game(new DemoGame(nick, this)) {
  setObjectName(QStringLiteral("DemoGameWindow"));
  setWindowTitle(QStringLiteral("Vantorel 演示游戏 - ") + m_game->nick());
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(loadStyleSheet());

  auto* title = new QLabel(QStringLiteral("Vantorel 演示游戏"), this);
  title->setObjectName(QStringLiteral("labelTitle"));
  m_labelNick = new QLabel(QStringLiteral("玩家: ") + m_game->nick(), this);
  m_labelNick->setObjectName(QStringLiteral("labelNick"));
  auto* header = new QHBoxLayout();
  header->addWidget(title);
  header->addStretch(1);
  header->addWidget(m_labelNick);

  m_btnOpenLan = new QPushButton(this);
  m_btnOpenLan->setObjectName(QStringLiteral("btnOpenLan"));
  // Loopback with the default join port, the same default parseAddress uses.
  m_editAddress = new QLineEdit(QStringLiteral("127.0.0.1:25501"), this);
  m_editAddress->setObjectName(QStringLiteral("lineEditAddress"));
  m_editAddress->setPlaceholderText(QStringLiteral("地址:端口"));
  m_btnJoin = new QPushButton(this);
  m_btnJoin->setObjectName(QStringLiteral("btnJoin"));
  auto* actions = new QHBoxLayout();
  actions->addWidget(m_btnOpenLan);
  actions->addStretch(1);
  actions->addWidget(m_editAddress);
  actions->addWidget(m_btnJoin);

  m_grid = new DemoGridWidget(this);
  m_grid->setObjectName(QStringLiteral("grid"));
  m_grid->setWorld(&m_game->world());
  m_listChat = new QListWidget(this);
  m_listChat->setObjectName(QStringLiteral("listChat"));
  m_listChat->setWordWrap(true);
  m_listChat->setSelectionMode(QAbstractItemView::NoSelection);
  m_editChat = new QLineEdit(this);
  m_editChat->setObjectName(QStringLiteral("lineEditChat"));
  m_editChat->setPlaceholderText(QStringLiteral("说点什么……"));
  // A first limit only; say() trims again to MAX_TEXT_CHARS.
  m_editChat->setMaxLength(256);
  m_btnSay = new QPushButton(QStringLiteral("发送"), this);
  m_btnSay->setObjectName(QStringLiteral("btnSay"));
  auto* chatInput = new QHBoxLayout();
  chatInput->addWidget(m_editChat, 1);
  chatInput->addWidget(m_btnSay);
  auto* lanTitle = new QLabel(QStringLiteral("局域网世界"), this);
  lanTitle->setObjectName(QStringLiteral("labelLanWorlds"));
  m_listLan = new QListWidget(this);
  m_listLan->setObjectName(QStringLiteral("listLanWorlds"));
  m_listLan->setFixedHeight(84);
  m_listLan->setCursor(Qt::PointingHandCursor);
  auto* chat = new QVBoxLayout();
  chat->addWidget(lanTitle);
  chat->addWidget(m_listLan);
  chat->addWidget(m_listChat, 1);
  chat->addLayout(chatInput);
  auto* body = new QHBoxLayout();
  body->addWidget(m_grid, 3);
  body->addLayout(chat, 2);

  m_labelStatus = new QLabel(this);
  m_labelStatus->setObjectName(QStringLiteral("labelStatus"));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 12, 16, 12);
  root->setSpacing(10);
  root->addLayout(header);
  root->addLayout(actions);
  root->addLayout(body, 1);
  root->addWidget(m_labelStatus);
  resize(820, 480);

  connect(m_btnOpenLan, &QPushButton::clicked, this, &DemoGameWindow::_on_btnOpenLan_clicked);
  connect(m_btnJoin, &QPushButton::clicked, this, &DemoGameWindow::_on_btnJoin_clicked);
  connect(m_btnSay, &QPushButton::clicked, this, &DemoGameWindow::_on_say);
  connect(m_listLan, &QListWidget::itemClicked, this, &DemoGameWindow::_on_lanWorld_clicked);
  connect(m_game->lanWorlds(), &LanWorldListener::changed, this, &DemoGameWindow::_refreshLanList);
  connect(m_editChat, &QLineEdit::returnPressed, this, &DemoGameWindow::_on_say);
  // Goes straight to the game; place() drops clicks while Joining and cells off the board.
  connect(m_grid, &DemoGridWidget::cellClicked, m_game, &DemoGame::place);

  connect(m_game, &DemoGame::opened, this, [this](int port) {
    _addLine(kSystem + QStringLiteral("本地游戏已在端口 %1 上开放").arg(port));
    _refresh();
  });
  connect(m_game, &DemoGame::closed, this, [this] {
    _addLine(kSystem + QStringLiteral("局域网世界已关闭"));
    _refresh();
  });
  connect(m_game, &DemoGame::joined, this, [this] {
    // Uses the address field's current text, which a click in the LAN list also sets before
    // joining.
    _addLine(kSystem + QStringLiteral("已加入 ") + m_editAddress->text().trimmed());
    _refresh();
  });
  connect(m_game, &DemoGame::joinFailed, this, [this](const QString& reason) {
    _addLine(kSystem + QStringLiteral("无法加入: ") + reason);
    _refresh();
  });
  connect(m_game, &DemoGame::left, this, [this] {
    _addLine(kSystem + QStringLiteral("已回到自己的世界"));
    _refresh();
  });
  // world() returns a different object in Joined mode, so the grid must be re-pointed whenever the
  // shown world changes.
  connect(m_game, &DemoGame::worldReset, this, [this] { m_grid->setWorld(&m_game->world()); });
  // Only schedules a repaint; the grid reads the blocks from its world pointer.
  connect(m_game, &DemoGame::placed, m_grid, qOverload<>(&QWidget::update));
  connect(m_game, &DemoGame::said, this, [this](const QString& nick, const QString& text) {
    _addLine(QStringLiteral("<") + nick + QStringLiteral("> ") + text);
  });
  connect(m_game, &DemoGame::playerJoined, this, [this](const QString& nick) {
    _addLine(kSystem + nick + QStringLiteral(" 加入了游戏"));
  });
  connect(m_game, &DemoGame::playerLeft, this, [this](const QString& nick) {
    _addLine(kSystem + nick + QStringLiteral(" 离开了游戏"));
  });
  _refresh();
  _refreshLanList();
}

DemoGameWindow::~DemoGameWindow() {
  // Cuts every connection from the game's signals, so the closed() that closeLan emits inside
  // ~DemoGame reaches no slot of this window.
  m_game->disconnect();
  delete m_game;
}

// The button toggles; success is reported through opened() and closed(), so only a failure is
// written here.
void DemoGameWindow::_on_btnOpenLan_clicked() {
  if (m_game->mode() == DemoGame::Mode::Hosting) {
    m_game->closeLan();
    return;
  }
  QString error;
  if (!m_game->openToLan(&error)) _addLine(kSystem + error);
}

void DemoGameWindow::_on_btnJoin_clicked() {
  // While away the same button leaves instead of joining.
  if (m_game->mode() == DemoGame::Mode::Joined || m_game->mode() == DemoGame::Mode::Joining) {
    m_game->leave();
    return;
  }
  QString host;
  quint16 port = 0;
  if (!DemoGame::parseAddress(m_editAddress->text(), &host, &port)) {
    _addLine(kSystem + QStringLiteral("地址无效: ") + m_editAddress->text());
    return;
  }
  m_game->join(host, port);
  // join() switches to Joining without emitting any signal, so the buttons and status are
  // refreshed here.
  _refresh();
}

void DemoGameWindow::_on_lanWorld_clicked(QListWidgetItem* item) {
  const QString address = item->data(Qt::UserRole).toString();
  QString host;
  quint16 port = 0;
  // The disabled placeholder row has no address, so it is ignored; the address is shown in the
  // field before joining.
  if (address.isEmpty() || !DemoGame::parseAddress(address, &host, &port)) return;
  m_editAddress->setText(address);
  m_game->join(host, port);
  _refresh();
}

void DemoGameWindow::_refreshLanList() {
  // The whole list is rebuilt on each change. When empty, the placeholder row shows whether the
  // listener could start.
  m_listLan->clear();
  for (const LanWorldList::World& world : m_game->lanWorlds()->worlds()) {
    auto* item = new QListWidgetItem(world.name + QStringLiteral("  ") + world.address());
    item->setData(Qt::UserRole, world.address());
    item->setToolTip(world.address());
    m_listLan->addItem(item);
  }
  if (m_listLan->count() == 0) {
    auto* item = new QListWidgetItem(m_game->lanWorlds()->isListening()
                                         ? QStringLiteral("正在搜索局域网世界……")
                                         : QStringLiteral("无法监听局域网世界"));
    item->setFlags(Qt::NoItemFlags);
    m_listLan->addItem(item);
  }
}

void DemoGameWindow::_on_say() {
  m_game->say(m_editChat->text());
  m_editChat->clear();
}

void DemoGameWindow::_addLine(const QString& line) {
  m_listChat->addItem(line);
  while (m_listChat->count() > 200) delete m_listChat->takeItem(0);
  m_listChat->scrollToBottom();
}

void DemoGameWindow::_refresh() {
  const DemoGame::Mode mode = m_game->mode();
  m_btnOpenLan->setText(mode == DemoGame::Mode::Hosting ? QStringLiteral("关闭局域网世界")
                                                        : QStringLiteral("对局域网开放"));
  // Disabled while joining or joined, matching openToLan's refusal in those modes.
  m_btnOpenLan->setEnabled(mode == DemoGame::Mode::Solo || mode == DemoGame::Mode::Hosting);
  const bool away = mode == DemoGame::Mode::Joined || mode == DemoGame::Mode::Joining;
  m_btnJoin->setText(away ? QStringLiteral("离开") : QStringLiteral("加入"));
  // The address cannot be edited while away, so the joined() line shows the address actually used.
  m_editAddress->setEnabled(!away);
  switch (mode) {
    case DemoGame::Mode::Solo:
      m_labelStatus->setText(QStringLiteral("单人世界"));
      break;
    case DemoGame::Mode::Hosting:
      m_labelStatus->setText(QStringLiteral("局域网端口: %1").arg(m_game->lanPort()));
      break;
    case DemoGame::Mode::Joining:
      m_labelStatus->setText(QStringLiteral("正在连接……"));
      break;
    case DemoGame::Mode::Joined:
      m_labelStatus->setText(QStringLiteral("正在别人的世界里"));
      break;
  }
  m_grid->setWorld(&m_game->world());
}

#pragma once
// The room page of the main window: the room the user is in, its players and chat, the game and
// the forwarding behind it. Owned by the main window's form. User-interface thread only.
//
// Today the page keeps the room identifier and the chat lines; the players, the game and the
// forwarding come with the room's own work.

#include <QStringList>
#include <QWidget>

class HallForm;
class MainWindow;

class RoomForm : public QWidget {
  Q_OBJECT

 public:
  explicit RoomForm(QWidget* parent = nullptr);
  ~RoomForm() override;

  // Called once by the main window.
  void attach(MainWindow* mainWindow, HallForm* hallForm);
  // Makes roomId the page's room (-1: none).
  void enterRoom(long long roomId);
  long long roomId() const { return m_roomId; }
  // Appends one line to the room's chat.
  void appendChatLine(const QString& text);
  const QStringList& chatLines() const { return m_chatLines; }
  // Whether the game started from this page still runs.
  bool isGameRunning() const;
  void setGlobalChatVisible(bool visible);

 private:
  MainWindow* m_mainWindow = nullptr;
  HallForm* m_hallForm = nullptr;
  long long m_roomId = -1;
  QStringList m_chatLines;
};

#pragma once
// The hall page of the main window: the list of rooms with its filters, room creation and the
// chat input. Owned by the main window's form. User-interface thread only.
//
// Today the page is an empty frame in its slot; the room list comes with the hall's own work.

#include <QWidget>

class MainWindow;

class HallForm : public QWidget {
  Q_OBJECT

 public:
  explicit HallForm(QWidget* parent = nullptr);
  ~HallForm() override;

  // Called once by the main window.
  void attach(MainWindow* mainWindow);
  // Reloads the catalogue and the room list (after every login).
  void reload();
  // Shows the global-chat toggle of the page's chat input as visible or not.
  void setGlobalChatVisible(bool visible);

 private:
  MainWindow* m_mainWindow = nullptr;
};

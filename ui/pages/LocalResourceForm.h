#pragma once
// The local resources page of the main window: the installed game versions and their maps. Owned by
// the main window's form. User-interface thread only.
//
// Today the page is an empty frame in its slot; its content comes with the map pages' own work.

#include <QWidget>

class MainWindow;

class LocalResourceForm : public QWidget {
  Q_OBJECT

 public:
  explicit LocalResourceForm(QWidget* parent = nullptr);
  ~LocalResourceForm() override;

  // Called once by the main window.
  void attach(MainWindow* mainWindow);
  // Reads the page's content again (after every login, install or removal).
  void reload();

 private:
  MainWindow* m_mainWindow = nullptr;
};

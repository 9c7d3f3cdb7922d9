#pragma once
// The settings window: the Java executable (empty: detect automatically), the Java start
// parameters, the service's three addresses (empty: the defaults; checked and used from the
// next call on) and whether a guest's room world is listed in the game's LAN list, stored in the
// session's configuration. User-interface thread only.

#include <QDialog>
#include <memory>

class QLineEdit;

namespace webtask {
class Client;
}

namespace Ui {
class SettingDialog;
}

class SettingDialog : public QDialog {
  Q_OBJECT

 public:
  static const char16_t* const KEY_JAVAW_PATH;
  // "false": the guest's client does not announce the room's world to the game; anything else,
  // or no value, announces it.
  static const char16_t* const KEY_LAN_ANNOUNCE;
  static bool isLanAnnounceOn(const webtask::Client& client);

  // client must not be null.
  SettingDialog(webtask::Client* client, QWidget* parent);
  ~SettingDialog() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private slots:
  void on_btnClose_clicked();
  void on_btnCancel_clicked();
  void on_btnDefaultJavawPath_clicked();
  void on_btnOK_clicked();

 private:
  // The addresses' fields with their configuration keys and defaults.
  struct AddressField {
    QLineEdit* edit;
    const char16_t* key;
    const char16_t* fallback;
    const char* name;
  };
  AddressField _addressField(int index) const;
  static constexpr int ADDRESS_FIELDS = 3;

  std::unique_ptr<Ui::SettingDialog> ui;
  webtask::Client* m_client;
};

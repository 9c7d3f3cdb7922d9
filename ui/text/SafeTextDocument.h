#pragma once
// A text document that never loads a resource: no picture, style sheet or other file is read
// from the disk or the network, whatever the markup names. Text from the service is laid out
// in one of these, so that an <img src=...> costs nothing and shows nothing. Each refused
// request is counted. User-interface thread only, like any QTextDocument.

#include <QTextDocument>

class SafeTextDocument : public QTextDocument {
  Q_OBJECT

 public:
  explicit SafeTextDocument(QObject* parent = nullptr);
  ~SafeTextDocument() override;

  // How many resources the layout asked for and did not get.
  int refusedResources() const { return m_refused; }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  int m_refused = 0;
};

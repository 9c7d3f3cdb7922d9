#include "ui/text/SafeTextDocument.h"

#include <QUrl>
#include <QVariant>

SafeTextDocument::SafeTextDocument(QObject* parent) : QTextDocument(parent) {
  // Without a provider of its own the document would fall back to the application's default.
  setResourceProvider([this](const QUrl&) {
    ++m_refused;
    return QVariant();
  });
}

SafeTextDocument::~SafeTextDocument() = default;

QVariant SafeTextDocument::loadResource(int, const QUrl&) {
  // The base class would read local files here (and through its parent's loader).
  ++m_refused;
  return QVariant();
}

#pragma once
// The one conversion between Qt's QString and the project's String. Both hold UTF-16 code
// units, so the conversion is a copy of the units, nothing is lost either way.

#include <QString>

#include "core/lang/String.h"

inline QString toQString(const gt::core::String& text) {
  return QString::fromUtf16(text.data(), text.length());
}

inline gt::core::String fromQString(const QString& text) {
  return gt::core::String(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<int>(text.size()));
}

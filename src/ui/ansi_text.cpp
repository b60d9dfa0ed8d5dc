#include "ansi_text.h"

#include <hanhex/hanhex.h>

namespace hanhex::ui {

std::string ToAnsi(QStringView text) {
  return ConversionCodePage().FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

QString FromAnsi(std::string_view ansi) {
  const std::u16string units = ConversionCodePage().ToUtf16(ansi);
  return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

QString ThroughCodePage(const QString& text) { return FromAnsi(ToAnsi(text)); }

}  // namespace hanhex::ui

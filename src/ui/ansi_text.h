#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace hanhex::ui {

/// The ANSI text (bytes in the conversion code page) of a widget text. What
/// the code page lacks becomes "?".
std::string ToAnsi(QStringView text);

/// The widget text of ANSI text; invalid bytes become U+FFFD.
QString FromAnsi(std::string_view ansi);

/// A widget text as it reads after a trip through the conversion code page.
QString ThroughCodePage(const QString& text);

}  // namespace hanhex::ui

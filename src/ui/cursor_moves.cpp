#include "cursor_moves.h"

#include <algorithm>

#include "visible_line.h"

namespace hanhex::ui {
namespace {

// Boundaries this close to the edge of the stretch looked at might depend on
// text outside it.
constexpr qsizetype kContext = 32;
// Past this, a run of text with no boundary in it ends the move where the
// stretch ends.
constexpr qsizetype kLongestStretch = qsizetype{1} << 20;

qsizetype FirstStretch(QTextLayout::CursorMode mode) { return mode == QTextLayout::SkipWords ? 512 : 64; }

// Answers a cursor question on [start, end) of the text, shown as the box
// shows it.
template <class Ask>
qsizetype AskStretch(const TextBuffer& text, qsizetype start, qsizetype end, Ask&& ask) {
  QString display = text.Mid(start, end - start);
  for (QChar& unit : display) unit = QChar(VisibleLine::DisplayUnit(unit.unicode()));
  QTextLayout layout(display);
  return start + ask(layout);
}

}  // namespace

qsizetype LayoutSafeStart(const TextBuffer& text, qsizetype position) {
  position = std::clamp<qsizetype>(position, 0, text.size());
  for (int steps = 0; position > 0 && position < text.size() && steps < 32; ++steps) {
    const QChar unit(text.at(position));
    const bool inside_pair = unit.isLowSurrogate() && QChar(text.at(position - 1)).isHighSurrogate();
    const QChar::Category category = unit.category();
    const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
                      category == QChar::Mark_Enclosing;
    if (!inside_pair && !mark) break;
    --position;
  }
  return position;
}

qsizetype NextCursorPosition(const TextBuffer& text, qsizetype position, QTextLayout::CursorMode mode) {
  const qsizetype length = text.size();
  position = std::clamp<qsizetype>(position, 0, length);
  if (position == length) return length;
  for (qsizetype stretch = FirstStretch(mode);; stretch *= 2) {
    const qsizetype start = LayoutSafeStart(text, position - kContext);
    const qsizetype end = std::min(length, position + stretch);
    const qsizetype next = AskStretch(text, start, end, [&](const QTextLayout& layout) {
      return layout.nextCursorPosition(int(position - start), mode);
    });
    if (end == length || next < end - kContext || stretch >= kLongestStretch) return next;
  }
}

qsizetype PreviousCursorPosition(const TextBuffer& text, qsizetype position, QTextLayout::CursorMode mode) {
  const qsizetype length = text.size();
  position = std::clamp<qsizetype>(position, 0, length);
  if (position == 0) return 0;
  for (qsizetype stretch = FirstStretch(mode);; stretch *= 2) {
    const qsizetype start = LayoutSafeStart(text, position - stretch);
    const qsizetype end = std::min(length, position + kContext);
    const qsizetype previous = AskStretch(text, start, end, [&](const QTextLayout& layout) {
      return layout.previousCursorPosition(int(position - start), mode);
    });
    if (start == 0 || previous > start + kContext || stretch >= kLongestStretch) return previous;
  }
}

}  // namespace hanhex::ui

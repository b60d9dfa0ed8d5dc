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
constexpr qsizetype kLongestStretch = 4096;

// A word move goes over a word and the white space after it, where a word
// ends at white space or at a run of these separators: the rule of Qt's
// text layout, which a line edit follows. (Chinese has neither between its
// characters, so a word move there goes to the next space or ASCII
// punctuation.) The units are as the box shows them.
bool IsWordSeparator(char16_t unit) {
  switch (unit) {
    case u'.':
    case u',':
    case u'?':
    case u'!':
    case u'@':
    case u'#':
    case u'$':
    case u':':
    case u';':
    case u'-':
    case u'<':
    case u'>':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'=':
    case u'/':
    case u'+':
    case u'%':
    case u'&':
    case u'^':
    case u'*':
    case u'\'':
    case u'"':
    case u'`':
    case u'~':
    case u'|':
    case u'\\':
      return true;
    default:
      return false;
  }
}

// White space as the box shows it: control characters show as spaces, and
// the rest is QChar::isSpace spelt out, which keeps a scan over a long
// Chinese word fast.
bool IsWhiteSpace(char16_t unit) {
  if (unit <= 0x20) return true;
  if (unit < 0x85) return false;
  return unit == 0x85 || unit == 0xA0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 ||
         unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}
bool IsSeparator(char16_t unit) { return unit < 0x80 && IsWordSeparator(unit); }

// `position` moved back to where a character starts, so that a move cut
// short by kLongestStretch never splits a surrogate pair.
qsizetype CharacterStart(const TextBuffer& text, qsizetype position) {
  if (position > 0 && position < text.size() && QChar(text.at(position)).isLowSurrogate() &&
      QChar(text.at(position - 1)).isHighSurrogate())
    --position;
  return position;
}

qsizetype NextWordPosition(const TextBuffer& text, qsizetype position) {
  const qsizetype length = text.size(), limit = std::min(length, position + kLongestStretch);
  if (IsSeparator(text.at(position))) {
    ++position;
    while (position < limit && IsSeparator(text.at(position))) ++position;
  } else {
    while (position < limit && !IsWhiteSpace(text.at(position)) && !IsSeparator(text.at(position))) ++position;
  }
  while (position < limit && IsWhiteSpace(text.at(position))) ++position;
  return CharacterStart(text, position);
}

qsizetype PreviousWordPosition(const TextBuffer& text, qsizetype position) {
  const qsizetype limit = std::max<qsizetype>(0, position - kLongestStretch);
  while (position > limit && IsWhiteSpace(text.at(position - 1))) --position;
  if (position > limit && IsSeparator(text.at(position - 1))) {
    --position;
    while (position > limit && IsSeparator(text.at(position - 1))) --position;
  } else {
    while (position > limit && !IsWhiteSpace(text.at(position - 1)) && !IsSeparator(text.at(position - 1))) --position;
  }
  return CharacterStart(text, position);
}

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
  if (mode == QTextLayout::SkipWords) return NextWordPosition(text, position);
  for (qsizetype stretch = 64;; stretch *= 2) {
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
  if (mode == QTextLayout::SkipWords) return PreviousWordPosition(text, position);
  for (qsizetype stretch = 64;; stretch *= 2) {
    const qsizetype start = LayoutSafeStart(text, position - stretch);
    const qsizetype end = std::min(length, position + kContext);
    const qsizetype previous = AskStretch(text, start, end, [&](const QTextLayout& layout) {
      return layout.previousCursorPosition(int(position - start), mode);
    });
    if (start == 0 || previous > start + kContext || stretch >= kLongestStretch) return previous;
  }
}

}  // namespace hanhex::ui

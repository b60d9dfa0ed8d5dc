#include "line_edit_accessible.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <new>
#include <vector>

#include "guarded.h"
#include "line_edit.h"

namespace hanhex::ui {
namespace {

// A short text, given to Qt's own rules for lines and paragraphs: the
// default textAtOffset and its siblings of QAccessibleTextInterface read
// nothing but text() and characterCount().
class TextStretch final : public QAccessibleTextInterface {
 public:
  explicit TextStretch(QString text) : text_(std::move(text)) {}

  QString text(int start_offset, int end_offset) const override {
    return text_.mid(start_offset, end_offset - start_offset);
  }
  int characterCount() const override { return static_cast<int>(text_.size()); }

  // Nothing else is asked of a stretch.
  void selection(int, int* start_offset, int* end_offset) const override { *start_offset = *end_offset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start_offset, int* end_offset) const override {
    *start_offset = *end_offset = offset;
    return {};
  }

 private:
  QString text_;
};

QAccessibleInterface* LineEditFactory(const QString&, QObject* object) {
  if (auto* box = qobject_cast<LineEdit*>(object)) return new LineEditAccessible(box);
  return nullptr;
}

}  // namespace

LineEditAccessible::LineEditAccessible(LineEdit* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

LineEdit* LineEditAccessible::Box() const { return static_cast<LineEdit*>(widget()); }

void* LineEditAccessible::interface_cast(QAccessible::InterfaceType type) {
  switch (type) {
    case QAccessible::TextInterface:
      return static_cast<QAccessibleTextInterface*>(this);
    case QAccessible::EditableTextInterface:
      return static_cast<QAccessibleEditableTextInterface*>(this);
    case QAccessible::ValueInterface:
      return static_cast<QAccessibleValueInterface*>(this);
    default:
      return QAccessibleWidget::interface_cast(type);
  }
}

QAccessible::State LineEditAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  const bool read_only = Box()->isReadOnly();
  state.editable = !read_only;
  state.readOnly = read_only;
  state.selectableText = true;
  state.multiLine = false;
  return state;
}

QString LineEditAccessible::ValueText() const {
  try {
    QString value = Box()->textRange(0, kValueUnits);
    // Never half a surrogate pair at the cut.
    if (value.size() == kValueUnits && Box()->length() > kValueUnits && value.back().isHighSurrogate()) value.chop(1);
    return value;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// The name comes from the buddy label, as QAccessibleWidget gives any
// widget that has one, and the value is the text.
QString LineEditAccessible::text(QAccessible::Text type) const {
  if (type == QAccessible::Value) return ValueText();
  return QAccessibleWidget::text(type);
}

void LineEditAccessible::selection(int selection_index, int* start_offset, int* end_offset) const {
  *start_offset = *end_offset = 0;
  if (selection_index != 0 || !Box()->hasSelectedText()) return;
  *start_offset = static_cast<int>(Box()->selectionStart());
  *end_offset = static_cast<int>(Box()->selectionEnd());
}

int LineEditAccessible::selectionCount() const { return Box()->hasSelectedText() ? 1 : 0; }

// A line edit has one selection: adding one replaces it.
void LineEditAccessible::addSelection(int start_offset, int end_offset) { setSelection(0, start_offset, end_offset); }

void LineEditAccessible::removeSelection(int selection_index) {
  if (selection_index == 0) Box()->deselect();
}

void LineEditAccessible::setSelection(int selection_index, int start_offset, int end_offset) {
  if (selection_index != 0) return;
  Box()->setSelection(start_offset, end_offset - start_offset);
}

int LineEditAccessible::cursorPosition() const { return static_cast<int>(Box()->cursorPosition()); }

void LineEditAccessible::setCursorPosition(int position) { Box()->setCursorPosition(position); }

QString LineEditAccessible::text(int start_offset, int end_offset) const {
  if (end_offset <= start_offset) return {};
  try {
    return Box()->textRange(start_offset, end_offset - start_offset);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

int LineEditAccessible::characterCount() const { return static_cast<int>(Box()->length()); }

QString LineEditAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                                             int* end_offset) const {
  return Boundary(Direction::kBefore, offset, boundary, start_offset, end_offset);
}

QString LineEditAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                                            int* end_offset) const {
  return Boundary(Direction::kAfter, offset, boundary, start_offset, end_offset);
}

QString LineEditAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                                         int* end_offset) const {
  return Boundary(Direction::kAt, offset, boundary, start_offset, end_offset);
}

QString LineEditAccessible::Boundary(Direction direction, int offset, QAccessible::TextBoundaryType boundary,
                                     int* start_offset, int* end_offset) const {
  // -2 stands for the caret and -1 for the end, as for Qt's own line edit.
  const int length = characterCount();
  if (offset == -2) offset = cursorPosition();
  if (offset == -1) offset = length;
  if (length == 0 || offset < 0 || offset > length) {
    *start_offset = *end_offset = -1;
    return {};
  }
  QTextBoundaryFinder::BoundaryType type;
  switch (boundary) {
    case QAccessible::CharBoundary:
      type = QTextBoundaryFinder::Grapheme;
      break;
    case QAccessible::WordBoundary:
      type = QTextBoundaryFinder::Word;
      break;
    case QAccessible::SentenceBoundary:
      type = QTextBoundaryFinder::Sentence;
      break;
    default: {
      if (length > kStretchUnits) return Line(direction, offset, start_offset, end_offset);
      // A short text has the lines and paragraphs Qt's own line edit gives.
      const TextStretch whole(text(0, length));
      if (direction == Direction::kBefore) return whole.textBeforeOffset(offset, boundary, start_offset, end_offset);
      if (direction == Direction::kAt) return whole.textAtOffset(offset, boundary, start_offset, end_offset);
      return whole.textAfterOffset(offset, boundary, start_offset, end_offset);
    }
  }

  // The stretch: the whole of a short text, kStretchUnits either side of
  // the offset in a long one, widened so as not to split a surrogate pair.
  int origin = 0;
  int end = length;
  if (length > kStretchUnits) {
    origin = std::max(0, offset - kStretchUnits);
    end = std::min(length, offset + kStretchUnits);
    if (origin > 0 && text(origin, origin + 1).front().isLowSurrogate()) --origin;
    if (end < length && text(end - 1, end).front().isHighSurrogate()) ++end;
  }
  const QString piece = text(origin, end);
  const int local = offset - origin;

  // Every boundary the finder reports, the stretch's ends included. Qt 6.4's
  // own rules keep only those that start or end an item, which between two
  // Chinese characters none does: they never return on Chinese text.
  std::vector<int> marks{0};
  QTextBoundaryFinder finder(type, piece);
  for (qsizetype mark = finder.toNextBoundary(); mark > 0; mark = finder.toNextBoundary()) {
    marks.push_back(static_cast<int>(mark));
  }
  if (marks.back() != piece.size()) marks.push_back(static_cast<int>(piece.size()));
  // The segment [marks[i], marks[i + 1]) holds `local`, or ends at it at the end.
  const std::size_t last_segment = marks.size() - 2;
  std::size_t i = static_cast<std::size_t>(std::upper_bound(marks.begin(), marks.end(), local) - marks.begin()) - 1;
  const auto none = [&](int at) {
    *start_offset = *end_offset = at;
    return QString();
  };
  switch (direction) {
    case Direction::kAt:
      if (local == piece.size()) {
        // At the end there is no character; the word or sentence there is
        // the last one, which a screen reader asks for with the caret at the end.
        if (type == QTextBoundaryFinder::Grapheme) return none(-1);
        i = last_segment;
      }
      break;
    case Direction::kBefore:
      // The segment that ends where the one holding the offset starts, or
      // at the offset if a segment starts there.
      if (i == 0) return none(origin);
      --i;
      break;
    case Direction::kAfter:
      // The segment that starts after the offset.
      if (i >= last_segment) return none(-1);
      ++i;
      break;
  }
  *start_offset = origin + marks[i];
  *end_offset = origin + marks[i + 1];
  return piece.mid(marks[i], marks[i + 1] - marks[i]);
}

// Line k of a long text starts at k * kStretchUnits, or one unit later where
// that would split a surrogate pair; the text's end once past it.
int LineEditAccessible::LineStart(int line) const {
  const int length = characterCount();
  const long long start = static_cast<long long>(line) * kStretchUnits;
  if (start >= length) return length;
  const int at = static_cast<int>(start);
  return at > 0 && text(at, at + 1).front().isLowSurrogate() ? at + 1 : at;
}

// A long text read line by line, in lines of about kStretchUnits units, so
// that a reader walking them with before/at/after meets every unit once and
// never a whole document at once. As with Qt's own line edit, the line at
// the end is the last one, and where there is no line before or after the
// answer is empty with -1 offsets.
QString LineEditAccessible::Line(Direction direction, int offset, int* start_offset, int* end_offset) const {
  const int length = characterCount();
  // At the end stands the last line, as a caret there reads it.
  const int at = std::min(offset, length - 1);
  int line = at / kStretchUnits;
  if (at < LineStart(line)) --line;
  if (direction == Direction::kBefore) --line;
  if (direction == Direction::kAfter) ++line;
  if (line < 0 || LineStart(line) >= length) {
    *start_offset = *end_offset = -1;
    return {};
  }
  *start_offset = LineStart(line);
  *end_offset = LineStart(line + 1);
  return text(*start_offset, *end_offset);
}

QRect LineEditAccessible::characterRect(int offset) const {
  const QRect rect = Box()->characterRect(offset);
  if (rect.isNull()) return {};
  return rect.translated(Box()->mapToGlobal(QPoint(0, 0)));
}

int LineEditAccessible::offsetAtPoint(const QPoint& screen_point) const {
  const QPoint point = Box()->mapFromGlobal(screen_point);
  if (!Box()->rect().contains(point)) return -1;
  return static_cast<int>(Box()->positionAt(point));
}

// As Qt's own line edit does it: the caret to the end, then to the start,
// which scrolls the start into view with as much of the rest as fits.
void LineEditAccessible::scrollToSubstring(int start_index, int end_index) {
  Box()->setCursorPosition(end_index);
  Box()->setCursorPosition(start_index);
}

// A line edit's text has no attributes of its own: one run, the whole text.
QString LineEditAccessible::attributes(int, int* start_offset, int* end_offset) const {
  *start_offset = 0;
  *end_offset = characterCount();
  return {};
}

void LineEditAccessible::deleteText(int start_offset, int end_offset) { replaceText(start_offset, end_offset, {}); }

void LineEditAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

// Through the box's own editing, so that undo, the signals and the events
// for assistive tools come as for typing.
void LineEditAccessible::replaceText(int start_offset, int end_offset, const QString& text) {
  LineEdit* box = Box();
  if (box->isReadOnly()) return;
  Guarded([box, start_offset, end_offset, &text] {
    if (end_offset > start_offset) {
      box->setSelection(start_offset, end_offset - start_offset);
    } else {
      box->deselect();
      box->setCursorPosition(start_offset);
    }
    box->insert(text);
  });
}

QVariant LineEditAccessible::currentValue() const { return ValueText(); }

void LineEditAccessible::setCurrentValue(const QVariant& value) {
  LineEdit* box = Box();
  if (box->isReadOnly()) return;
  Guarded([box, &value] { box->setText(value.toString()); });
}

void InstallLineEditAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(LineEditFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace hanhex::ui

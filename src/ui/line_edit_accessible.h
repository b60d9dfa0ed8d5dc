#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

namespace hanhex::ui {

class LineEdit;

/// What a screen reader sees of a LineEdit: an editable text with its label
/// (the buddy) as name, the caret, the selection, and the text itself, read
/// a stretch at a time so that no query of a whole document copies all of it.
///
/// Positions are UTF-16 code units. Offsets outside the text get what Qt's
/// own line edit gives them: empty answers with -1 offsets for the boundary
/// queries, clamping for the text and selection calls. Edits are refused on
/// a read-only box; what an edit throws goes to the application's error box.
class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface,
                           public QAccessibleValueInterface {
 public:
  /// The value (QAccessible::Value and currentValue) is the text up to this
  /// many units, what a QLineEdit holds by default: a screen reader asks for
  /// it whenever it likes, and a document in a QVariant on every such query
  /// would cost more than the box itself. The text interface reads the rest.
  static constexpr int kValueUnits = 32767;
  /// A text longer than this is given as "lines" (line and paragraph
  /// boundaries) of this many units, and word and sentence queries look this
  /// far either side of their offset; a shorter text is one line, as in Qt.
  static constexpr int kStretchUnits = 4096;

  explicit LineEditAccessible(LineEdit* box);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text type) const override;

  // QAccessibleTextInterface
  void selection(int selection_index, int* start_offset, int* end_offset) const override;
  int selectionCount() const override;
  void addSelection(int start_offset, int end_offset) override;
  void removeSelection(int selection_index) override;
  void setSelection(int selection_index, int start_offset, int end_offset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int start_offset, int end_offset) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                           int* end_offset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                          int* end_offset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                       int* end_offset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& screen_point) const override;
  void scrollToSubstring(int start_index, int end_index) override;
  QString attributes(int offset, int* start_offset, int* end_offset) const override;

  // QAccessibleEditableTextInterface
  void deleteText(int start_offset, int end_offset) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int start_offset, int end_offset, const QString& text) override;

  // QAccessibleValueInterface: the value is the text (see kValueUnits).
  QVariant currentValue() const override;
  void setCurrentValue(const QVariant& value) override;
  QVariant maximumValue() const override { return {}; }
  QVariant minimumValue() const override { return {}; }
  QVariant minimumStepSize() const override { return {}; }

 private:
  enum class Direction { kBefore, kAt, kAfter };
  LineEdit* Box() const;
  QString Boundary(Direction direction, int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                   int* end_offset) const;
  QString Line(Direction direction, int offset, int* start_offset, int* end_offset) const;
  int LineStart(int line) const;
  QString ValueText() const;
};

/// Makes Qt's accessibility ask LineEditAccessible for every LineEdit; once
/// is enough, more calls do nothing. The application object calls it, so
/// that a program linking the ui library statically cannot lose it.
void InstallLineEditAccessibility();

}  // namespace hanhex::ui

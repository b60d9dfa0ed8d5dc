#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QPainter>
#include <QTextLayout>
#include <array>

#include "text_buffer.h"

namespace hanhex::ui {

/// The part of an edit box's text that is on screen, laid out with a margin
/// on either side, and where the view stands in it. The rest of the text is
/// never laid out, measured or copied, so the cost of showing a box does not
/// grow with its text.
///
/// The view is kept as a unit of the text (where the layout starts) and a
/// pixel offset from that unit's left edge, not as pixels from the start of
/// the text. It follows the caret as a Qt line edit's view does: it scrolls
/// just far enough to keep the caret in view, shows the end of the text
/// flush with the right edge once it has scrolled, and the whole text from
/// the left when it fits.
///
/// Positions are units of the text; x coordinates are pixels from the left
/// edge of the view.
class VisibleLine {
 public:
  /// Control characters other than tab, and the line and paragraph
  /// separators, are shown as spaces, as a Qt line edit shows them.
  static char16_t DisplayUnit(char16_t unit);

  void SetFont(const QFont& font);
  /// Preedit text shown at the caret, with the input method's formats (their
  /// starts relative to the preedit) and the caret's offset into it.
  void SetPreedit(const QString& text, const QList<QTextLayout::FormatRange>& formats, int cursor);
  /// The layout no longer matches the text from `position` on; `removed`
  /// units went there and `added` came.
  void TextChanged(qsizetype position, qsizetype removed, qsizetype added);
  void Invalidate() { valid_ = false; }

  /// Lays out what a view `width` pixels wide shows with the caret at
  /// `caret`, scrolling as needed. A right-to-left text is laid out whole
  /// (flush right when it fits) if it is no longer than kMaxUnits, and read
  /// left to right otherwise.
  ///
  /// Without `scroll`, the view stays where it is if the caret is laid out:
  /// a Qt line edit scrolls only when it paints, and between paints maps
  /// clicks through the view it last painted.
  void Update(const TextBuffer& text, qsizetype caret, int width, Qt::LayoutDirection direction, bool scroll = true);

  /// The caret's x (the caret placed into any preedit).
  int CaretX(qsizetype caret) const;
  /// x of a caret before `position`; false if it is not laid out.
  bool XOf(qsizetype position, qreal* x) const;
  /// The left and right edge of the character at `position`, if laid out.
  bool CharacterSpan(qsizetype position, qreal* left, qreal* right) const;
  /// The nearest caret position to `x`; `on_character` asks for the
  /// character under `x` instead.
  qsizetype PositionAt(int x, bool on_character = false) const;

  /// Draws the view with its top left at `origin` (the layout's baseline
  /// kept where a whole-text layout would have it).
  /// [selection_start, selection_end) is drawn in `selection_format`.
  void Draw(QPainter* painter, QPointF origin, qsizetype selection_start, qsizetype selection_end,
            const QTextCharFormat& selection_format, const QRect& clip) const;
  void DrawCursor(QPainter* painter, QPointF origin, qsizetype caret, int width) const;

  int Ascent() const;
  int LineHeight() const;
  /// Pixels a Qt line edit gives the line's height, by which it centres the
  /// text: the font's height, or the bounding box of the laid-out text and
  /// preedit where fallback fonts make that taller.
  int TextHeight() const;
  qsizetype LayoutStart() const { return start_; }
  qsizetype LayoutEnd() const { return end_; }
  /// Units in the last layout made.
  qsizetype LaidOutUnits() const { return end_ - start_; }

  /// At most this many units are laid out at once, whatever they hold.
  static constexpr qsizetype kMaxUnits = 16384;

 private:
  // Lays out [start, end) of `text`.
  void Build(const TextBuffer& text, qsizetype start, qsizetype end);
  // Lays out from `start` until `pixels` past the unit `from` units into the
  // layout are covered, or the text ends.
  void BuildCovering(const TextBuffer& text, qsizetype start, qreal pixels, qsizetype from = 0);
  void UpdateWhole(const TextBuffer& text, qsizetype caret, int width);
  // Moves the start back by about a view's width; false at the text's start.
  bool ExtendBackwards(const TextBuffer& text, int width);
  qreal X(qsizetype layout_position) const;
  // How many units from `from` on (or back from `to`) a layout needs to
  // cover `pixels`, guessed from the advances of the units themselves; at
  // most kMaxUnits.
  qsizetype UnitsAfter(const TextBuffer& text, qsizetype from, qreal pixels) const;
  qsizetype UnitsBefore(const TextBuffer& text, qsizetype to, qreal pixels) const;
  // A character's advance on its own, in pixels, shaded down so that a run
  // of characters is rarely narrower in a layout than the sum of the
  // guesses.
  qreal GuessedAdvance(char32_t character) const;
  qsizetype CaretInLayout(qsizetype caret) const;
  static qsizetype SafeStart(const TextBuffer& text, qsizetype position);

  QFont font_;
  QFontMetricsF metrics_{QFont()};
  // Guessed advances of the characters seen, by their low bits: asking the
  // font costs about half as much as laying a character out.
  struct CachedAdvance {
    char32_t character = 0;
    float advance = -1;  // none yet
  };
  mutable std::array<CachedAdvance, 4096> advances_{};
  QTextLayout layout_;
  QString laid_out_;              // the units laid out, as they are in the text
  mutable int text_height_ = -1;  // not measured yet
  bool valid_ = false;
  qsizetype start_ = 0, end_ = 0;
  bool reaches_end_ = true;
  int scroll_ = 0;
  qsizetype preedit_position_ = -1;  // where the preedit stands in the text
  QString preedit_;
  QList<QTextLayout::FormatRange> preedit_formats_;
  int preedit_cursor_ = -1;
  Qt::LayoutDirection direction_ = Qt::LeftToRight;
};

}  // namespace hanhex::ui

#pragma once

#include <QTextLayout>

#include "text_buffer.h"

namespace hanhex::ui {

/// Where the caret goes from `position` by one character (a grapheme
/// cluster: a surrogate pair, a letter with its combining marks) or one word,
/// as a Qt line edit moves it. Only a stretch of text around `position` is
/// looked at, widened when no boundary turns up in it; a move never goes
/// further than 4096 units (a Qt line edit would go on to the end of a
/// longer word, such as a whole paragraph of Chinese, at a cost that grows
/// with it).
qsizetype NextCursorPosition(const TextBuffer& text, qsizetype position,
                             QTextLayout::CursorMode mode = QTextLayout::SkipCharacters);
qsizetype PreviousCursorPosition(const TextBuffer& text, qsizetype position,
                                 QTextLayout::CursorMode mode = QTextLayout::SkipCharacters);

/// A position at or before `position` where a layout of the text may start:
/// not between the halves of a surrogate pair nor before a combining mark.
qsizetype LayoutSafeStart(const TextBuffer& text, qsizetype position);

}  // namespace hanhex::ui

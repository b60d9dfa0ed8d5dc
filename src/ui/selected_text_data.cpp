/*
 * Answers requests for plain text out of a borrowed buffer while text_ is set, and out of copy_
 * once Detach has nulled it.
 */
#include "selected_text_data.h"

#include <QStringList>
#include <new>

namespace hanhex::ui {
namespace {

QString PlainText() { return QStringLiteral("text/plain"); }

}  // namespace

SelectedTextData::SelectedTextData(const TextBuffer& text, qsizetype start, qsizetype end)
    : text_(&text), start_(start), end_(end) {}

void SelectedTextData::Detach() {
  if (text_ == nullptr) return;
  const TextBuffer* text = text_;
  // Nulled before the copy is tried, so that running out of memory still ends the borrowing.
  text_ = nullptr;
  try {
    copy_ = text->Mid(start_, end_ - start_);
  } catch (const std::bad_alloc&) {
    copy_.clear();
  }
}

bool SelectedTextData::hasFormat(const QString& mime_type) const { return mime_type == PlainText(); }

QStringList SelectedTextData::formats() const { return {PlainText()}; }

QVariant SelectedTextData::retrieveData(const QString& mime_type, QMetaType type) const {
  if (mime_type != PlainText()) return QMimeData::retrieveData(mime_type, type);
  // Read as it stands: until Detach the box's text has not changed.
  if (text_ != nullptr) return text_->Mid(start_, end_ - start_);
  // Holds just the selection, so start_ and end_ no longer apply.
  return copy_;
}

}  // namespace hanhex::ui

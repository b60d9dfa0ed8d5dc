#pragma once

#include <QMimeData>
#include <QString>

#include "text_buffer.h"

namespace hanhex::ui {

/// What an edit box has selected, as clipboard data that reads the box's
/// text when someone asks for it instead of copying it up front: selecting
/// a whole document (which fills the X11 primary selection at every step)
/// then costs no copy of it. The box calls Detach before it changes its text
/// or goes, so that the data keeps what was selected.
///
/// It holds plain text ("text/plain") only.
class SelectedTextData : public QMimeData {
  Q_OBJECT

 public:
  /// [start, end) of `text`, in code units, which must lie in it.
  SelectedTextData(const TextBuffer& text, qsizetype start, qsizetype end);

  /// Copies the selected text out of the box's, which is about to change.
  /// Without the memory for the copy the data is left empty rather than
  /// failing the change.
  void Detach();

  bool hasFormat(const QString& mime_type) const override;
  QStringList formats() const override;

 protected:
  QVariant retrieveData(const QString& mime_type, QMetaType type) const override;

 private:
  const TextBuffer* text_;  // null once detached
  qsizetype start_, end_;
  QString copy_;
};

}  // namespace hanhex::ui

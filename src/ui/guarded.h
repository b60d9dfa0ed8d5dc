#pragma once

#include <QCoreApplication>
#include <QtGlobal>
#include <exception>
#include <utility>

#include "application.h"

namespace hanhex::ui {

/// Runs `handler` (an event handler, a slot, an edit an assistive tool asked
/// for) so that nothing it throws reaches Qt: under our application object
/// the error goes to its error box; without one (a test, a tool holding only
/// a widget) it goes to the log, and what the handler left undone stays
/// undone.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
  if (auto* application = dynamic_cast<Application*>(QCoreApplication::instance())) {
    application->Guard(std::forward<Handler>(handler));
    return;
  }
  try {
    handler();
  } catch (const std::exception& e) {
    qWarning("hanhex: %s", e.what());
  } catch (...) {
    qWarning("hanhex: unknown exception");
  }
}

}  // namespace hanhex::ui

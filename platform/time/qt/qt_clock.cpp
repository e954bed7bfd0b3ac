#include "platform/time/qt/qt_clock.h"

#include <QCoreApplication>

namespace dovetrace::time {

void QtClock::pump() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
  // processEvents returns at once when nothing is pending; the short sleep keeps waits from spinning.
  SteadyClock::pump();
}

}  // namespace dovetrace::time

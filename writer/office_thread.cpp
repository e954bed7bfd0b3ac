#include "writer/office_thread.h"

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/awt/XReschedule.hpp>
#include <cppuhelper/implbase1.hxx>

namespace dovetrace::writer {
namespace {

using css::uno::Reference;

class Callback : public cppu::WeakImplHelper1<css::awt::XCallback> {
 public:
  explicit Callback(std::function<void()> work) : work_(std::move(work)) {}
  void SAL_CALL notify(const css::uno::Any&) override {
    try {
      work_();
    } catch (...) {
      // Posted work reports to the user itself; nothing may reach the event loop.
    }
  }

 private:
  std::function<void()> work_;
};

}  // namespace

OfficeThread::OfficeThread(Reference<css::uno::XComponentContext> context) : context_(std::move(context)) {
  // The first posted work tells which thread the event loop runs on.
  post([this] {
    main_ = std::this_thread::get_id();
    known_ = true;
  });
}

void OfficeThread::post(std::function<void()> work) {
  if (stopped_) return;
  try {
    css::awt::AsyncCallback::create(context_)->addCallback(new Callback([this, work = std::move(work)] {
      if (!stopped_) work();
    }),
                                                           {});
  } catch (const css::uno::Exception&) {
    // An office without its toolkit runs no event loop to post to.
  }
}

bool OfficeThread::is_current() const { return known_ && main_ == std::this_thread::get_id(); }

void OfficeThread::pump() {
  if (is_current() && !stopped_) {
    try {
      // The office's toolkit still answers this old interface, and it lets through only what is
      // waiting now; its experimental successor runs events until the office is idle, which a wait
      // that pumps every few milliseconds does not want.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      const Reference<css::awt::XReschedule> events(css::awt::Toolkit::create(context_), css::uno::UNO_QUERY);
      if (events.is()) events->reschedule();
#pragma GCC diagnostic pop
    } catch (const css::uno::Exception&) {
      // Without the toolkit there is nothing to let through.
    }
  }
  steady_.pump();
}

}  // namespace dovetrace::writer

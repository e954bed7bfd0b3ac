/*
 * Handles the "Dovetrace" menu's command addresses in Writer by pressing the matching add-in
 * button. caption_of maps an address to a button's caption through the shared index of
 * kMenuCommands and addin::kMenuButtons. Every entry point (queryDispatch, dispatch,
 * addStatusListener) decides by whether that caption is empty. The office hands the handler its
 * frame through initialize and asks for a dispatch object, which is the handler itself. dispatch
 * then finds the add-in's control by caption and executes it with the frame's controller in scope.
 */
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/DispatchDescriptor.hpp>
#include <com/sun/star/frame/FeatureStateEvent.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XStatusListener.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/util/URL.hpp>
#include <cppuhelper/implbase4.hxx>
#include <cppuhelper/supportsservice.hxx>

#include <array>
#include <string_view>
#include <utility>

#include "addin/add_in_menu.h"
#include "platform/hosts/writer/uno_strings.h"
#include "platform/hosts/writer/writer_word.h"
#include "writer/components.h"
#include "writer/writer_host.h"

namespace dovetrace::writer {
namespace {

using css::uno::Reference;
using css::uno::Sequence;
using rtl::OUString;

// The add-in's caption for a command address; empty for anything else.
std::string_view caption_of(const OUString& address) {
  // Example: "vnd.quorvel.dovetrace:TagAsCompany" leaves the command "TagAsCompany", which is
  // index 2, so the result is the caption of kMenuButtons[2]. The match is exact, so
  // "TagAsCompany?x" finds nothing.
  const std::string text = hosts::writer::utf8(address);
  const std::string_view protocol = kMenuProtocol;
  if (!std::string_view(text).starts_with(protocol)) return {};
  const std::string_view command = std::string_view(text).substr(protocol.size());
  for (std::size_t i = 0; i < kMenuCommands.size(); ++i)
    if (command == kMenuCommands[i]) return addin::kMenuButtons[i].caption;
  return {};
}

class MenuDispatcher : public cppu::WeakImplHelper4<css::frame::XDispatchProvider, css::frame::XDispatch,
                                                    css::lang::XInitialization, css::lang::XServiceInfo> {
 public:
  explicit MenuDispatcher(Context context) : context_(std::move(context)) {}

  void SAL_CALL initialize(const Sequence<css::uno::Any>& arguments) override {
    // Only the first argument is read. If it holds no frame, frame_ stays empty and dispatch runs
    // with an empty controller.
    if (arguments.getLength() > 0) arguments[0] >>= frame_;
  }

  Reference<css::frame::XDispatch> SAL_CALL queryDispatch(const css::util::URL& address, const OUString&,
                                                          sal_Int32) override {
    // An empty reference tells the office this handler does not serve the address; for a known
    // command the handler is its own dispatcher.
    if (caption_of(address.Complete).empty()) return {};
    return this;
  }
  Sequence<Reference<css::frame::XDispatch>> SAL_CALL
  queryDispatches(const Sequence<css::frame::DispatchDescriptor>& requests) override {
    // There is one result per request, in the same order; unknown addresses get empty references.
    Sequence<Reference<css::frame::XDispatch>> dispatches(requests.getLength());
    for (sal_Int32 i = 0; i < requests.getLength(); ++i)
      dispatches[i] = queryDispatch(requests[i].FeatureURL, requests[i].FrameName, requests[i].SearchFlags);
    return dispatches;
  }

  void SAL_CALL dispatch(const css::util::URL& address, const Sequence<css::beans::PropertyValue>&) override {
    const std::string_view caption = caption_of(address.Complete);
    if (caption.empty()) return;
    try {
      auto& host = WriterHost::get(context_);
      // A command that arrives while the host reports a dialog waiting is only logged as refused
      // and is not run.
      if (host.dialog_waiting()) {
        host.log({"refused", hosts::writer::utf8(address.Complete)});
        return;
      }
      host.log({"menu", hosts::writer::utf8(address.Complete)});
      // The frame's controller, or an empty one when no frame was given, stays in scope until the
      // command returns.
      const hosts::writer::ScopedController scoped(frame_.is() ? frame_->getController()
                                                               : hosts::writer::ControllerRef());
      // The add-in built its menu when it connected; its click handler tells the commands apart.
      if (const auto control = host.application()->command_bars()->find_by_caption(std::string(caption)))
        control->Execute();
    } catch (...) {
      // The commands report to the user themselves.
    }
  }
  void SAL_CALL addStatusListener(const Reference<css::frame::XStatusListener>& listener,
                                  const css::util::URL& address) override {
    if (!listener.is()) return;
    css::frame::FeatureStateEvent state;
    state.FeatureURL = address;
    // The state is sent once, when the listener registers. No later change is sent, and
    // removeStatusListener keeps nothing.
    state.IsEnabled = !caption_of(address.Complete).empty();
    state.Source = static_cast<cppu::OWeakObject*>(this);
    listener->statusChanged(state);
  }
  void SAL_CALL removeStatusListener(const Reference<css::frame::XStatusListener>&, const css::util::URL&) override {}

  OUString SAL_CALL getImplementationName() override { return OUString::createFromAscii(kMenuName); }
  sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
  Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return menu_services(); }

 private:
  Context context_;
  Reference<css::frame::XFrame> frame_;
};

}  // namespace

Sequence<OUString> menu_services() {
  Sequence<OUString> names(1);
  names[0] = "com.sun.star.frame.ProtocolHandler";
  return names;
}

Created create_menu_dispatcher(const Context& context) {
  // The object is returned as a counted reference, so the office's references decide its lifetime.
  return static_cast<cppu::OWeakObject*>(new MenuDispatcher(context));
}

}  // namespace dovetrace::writer

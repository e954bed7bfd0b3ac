#pragma once

#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/uno/XInterface.hpp>
#include <rtl/ustring.hxx>

#include "writer/menu_commands.h"

// The extension's UNO components, each a thin shell over the system's own class:
// the recognizer (smarttag::SmartTagRecognizer), the action handler (smarttag::SmartTagAction) and
// the "Dovetrace" menu's protocol handler (the add-in's menu commands).
namespace dovetrace::writer {

using Context = css::uno::Reference<css::uno::XComponentContext>;
using Created = css::uno::Reference<css::uno::XInterface>;

inline constexpr const char* kRecognizerName = "com.quorvel.dovetrace.SmartTagRecognizer";
inline constexpr const char* kActionName = "com.quorvel.dovetrace.SmartTagAction";
inline constexpr const char* kMenuName = "com.quorvel.dovetrace.MenuDispatcher";

Created create_recognizer(const Context& context);
Created create_action(const Context& context);
Created create_menu_dispatcher(const Context& context);

css::uno::Sequence<rtl::OUString> recognizer_services();
css::uno::Sequence<rtl::OUString> action_services();
css::uno::Sequence<rtl::OUString> menu_services();

}  // namespace dovetrace::writer

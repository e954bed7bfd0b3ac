// The library's entry points: the office asks it for the factory of each implementation that the
// extension's .components file names.
#include <uno/lbnames.h>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/registry/XRegistryKey.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <cppuhelper/factory.hxx>
#include <cppuhelper/implementationentry.hxx>

#include <exception>

#include "platform/hosts/writer/uno_strings.h"
#include "writer/components.h"

namespace dovetrace::writer {
namespace {

// Whatever our code throws while a component is made reaches the office as its own error, never
// as a C++ exception it cannot catch.
template <Created (*Make)(const Context&)>
Created SAL_CALL make(const Context& context) {
  try {
    return Make(context);
  } catch (const std::exception& e) {
    throw css::uno::RuntimeException(hosts::writer::ustr(e.what()));
  }
}

template <const char* const* Name>
rtl::OUString SAL_CALL name_of() {
  return rtl::OUString::createFromAscii(*Name);
}

constexpr const char* const* recognizer = &kRecognizerName;
constexpr const char* const* action = &kActionName;
constexpr const char* const* menu = &kMenuName;

const cppu::ImplementationEntry kEntries[] = {
    {make<create_recognizer>, name_of<recognizer>, recognizer_services, cppu::createSingleComponentFactory, nullptr, 0},
    {make<create_action>, name_of<action>, action_services, cppu::createSingleComponentFactory, nullptr, 0},
    {make<create_menu_dispatcher>, name_of<menu>, menu_services, cppu::createSingleComponentFactory, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

}  // namespace
}  // namespace dovetrace::writer

extern "C" SAL_DLLPUBLIC_EXPORT void* SAL_CALL component_getFactory(const char* implementation, void* service_manager,
                                                                    void* registry_key) {
  return cppu::component_getFactoryHelper(implementation, service_manager, registry_key, dovetrace::writer::kEntries);
}

extern "C" SAL_DLLPUBLIC_EXPORT void SAL_CALL component_getImplementationEnvironment(const char** environment,
                                                                                     uno_Environment**) {
  *environment = CPPU_CURRENT_LANGUAGE_BINDING_NAME;
}

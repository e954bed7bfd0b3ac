/*
 * Connects the add-in to the word processor. OnConnection, called directly or by name through
 * invoke's dispatch table, attaches event sinks, creates the company dictionary, starts the update
 * check and builds the menu, then records the connection in module_state for the menu commands. An
 * Events object forwards the application's Quit to p_mApp_Quit and button clicks to the shared
 * click handler. Each sink is replaced whenever the object it listens to is. AddInInstance answers
 * only ProgId, and register_addin_classes lets the class registry create the designer.
 */
#include "addin/add_in_designer.h"

#include "addin/add_in_menu.h"
#include "addin/menu_commands.h"
#include "addin/update_check.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/resume_next.h"
#include "platform/hosts/word_objects.h"
#include "smarttag/company_dictionary.h"

namespace dovetrace::addin {
namespace {

namespace word = hosts::word;
using automation::run_step;
using automation::Variant;
using Args = std::span<Variant>;

}  // namespace

// Forwards the host's events to the add-in for as long as both live.
struct AddInDesigner1::Events : word::ApplicationEvents, word::CommandBarButtonEvents {
  // Holds the add-in by reference. Quit goes back to it, while Click goes to the free handler in
  // menu_commands, which reads the host from module_state rather than from this add-in.
  explicit Events(AddInDesigner1& add_in) : owner(add_in) {}
  void Quit() override { owner.p_mApp_Quit(); }
  void Click(const word::CommandBarControlPtr& Ctrl, bool& CancelDefault) override {
    p_mctlBtnEvents_Click(Ctrl, CancelDefault);
  }
  AddInDesigner1& owner;
};

AddInDesigner1::AddInDesigner1() = default;
AddInDesigner1::~AddInDesigner1() = default;

void AddInDesigner1::set_application(word::ApplicationPtr application) {
  // The old sink is dropped before the pointer changes, so a null application ends with neither an
  // object nor a sink.
  app_events_.reset();
  app_ = std::move(application);
  if (!app_) return;
  app_events_ = std::make_shared<Events>(*this);
  app_->Advise(app_events_);
}

void AddInDesigner1::set_button(word::CommandBarControlPtr button) {
  button_events_.reset();
  button_ = std::move(button);
  if (!button_) return;
  button_events_ = std::make_shared<Events>(*this);
  button_->Advise(button_events_);
}

void AddInDesigner1::OnConnection(const word::ApplicationPtr& Application, std::int32_t ConnectMode,
                                  const automation::ObjectPtr& AddInInst) {
  // Steps are handed over in this order. The events are attached before any menu exists. The
  // button sink goes on what CreateAddInMenu returns, which is its last button, or nothing when it
  // returns null (set_button then stops at its null check).
  automation::resume_next(
      [&] { set_application(Application); },
      [] { smarttag::create_company_dictionary(smarttag::dictionary_path_from_settings()); },
      [] {
        if (!start_update_check_in_background()) StartupUpdateCheck();
      },
      [&] { set_button(CreateAddInMenu(Application, ConnectMode, AddInInst)); });
  // module_state is set again after the building, since CreateAddInMenu sets it only in its own
  // first step. The command-line connect mode (3) also shows the host window, but only when an
  // application was given.
  run_step([&] {
    module_state() = {Application, ConnectMode, AddInInst};
    if (ConnectMode == kConnectModeCommandLine && Application) Application->SetVisible(true);
  });
}

void AddInDesigner1::p_mApp_Quit() {
  // The menu is removed before the Normal template is saved. RemoveAddInMenu finds the menu
  // through module_state's application, not through app_.
  automation::resume_next([] { RemoveAddInMenu(); }, [&] { app_->NormalTemplate()->Save(); });
}

Variant AddInDesigner1::invoke(std::string_view member, automation::CallKind kind, Args args) {
  using A = AddInDesigner1;
  // Makes a handler that only checks the argument count. Outside [least, most] it passes the
  // broken bound to expect_args, so 3 arguments to OnDisconnection (1 to 2) are reported against
  // 2.
  const auto nothing = [](std::size_t least, std::size_t most, std::string_view name) {
    return [=](A&, Args a) {
      if (a.size() < least || a.size() > most) automation::expect_args(a, a.size() < least ? least : most, name);
      return Variant();
    };
  };
  // Built once, on the first call to any instance, and shared by all of them.
  static const auto members =
      automation::DispatchTable<A>()
          .method("OnConnection",
                  [](A& self, Args a) {
                    // A fourth, custom argument is accepted and ignored. An empty first argument
                    // gives a null application, and anything else that is not an application
                    // object is a type mismatch. An empty third argument becomes a null add-in
                    // instance.
                    if (a.size() < 3 || a.size() > 4) automation::expect_args(a, a.size() < 3 ? 3 : 4, "OnConnection");
                    const auto application = word::application_of(a[0]);
                    if (!application && !a[0].is_empty())
                      throw automation::AutomationError(automation::errors::kTypeMismatch, "Menuvane",
                                                        "OnConnection needs the word processor's application object");
                    self.OnConnection(application, a[1].to_int32(),
                                      a[2].is_empty() ? automation::ObjectPtr() : a[2].to_object());
                    return Variant();
                  })
          .method("OnDisconnection", nothing(1, 2, "OnDisconnection"))
          .method("OnAddInsUpdate", nothing(0, 1, "OnAddInsUpdate"))
          .method("OnStartupComplete", nothing(0, 1, "OnStartupComplete"))
          .method("OnBeginShutdown", nothing(0, 1, "OnBeginShutdown"));
  return members.invoke(*this, member, kind, args);
}

Variant AddInInstance::invoke(std::string_view member, automation::CallKind kind, Args args) {
  // ProgId is the only member: a property returning the name given at construction. action_for
  // reads it by name to route the menu buttons.
  static const auto members = automation::DispatchTable<AddInInstance>().property(
      "ProgId", [](AddInInstance& self, Args) { return Variant(self.prog_id_); });
  return members.invoke(*this, member, kind, args);
}

void register_addin_classes() {
  // Each creation through the registry makes a fresh AddInDesigner1.
  automation::ClassRegistry::instance().add(
      {std::string(AddInDesigner1::kProgId), std::string(AddInDesigner1::kClassId),
       [] { return std::make_shared<AddInDesigner1>(); }});
}

}  // namespace dovetrace::addin

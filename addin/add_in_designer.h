#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/automation/object.h"
#include "platform/hosts/word.h"

namespace dovetrace::addin {

// The add-in the word processor loads at start: it makes sure the company dictionary exists, checks
// for an update, and builds its menu; when the word processor quits it removes the menu and saves
// the Normal template, so the menu does not stay in the user's customizations.
class AddInDesigner1 : public automation::Object {
 public:
  static constexpr std::string_view kProgId = "Menuvane.AddInDesigner1";
  static constexpr std::string_view kClassId = "{EFF81394-F08A-45E1-B354-B306D391F80D}";
  static constexpr std::string_view kInterfaceId = "{7942C200-262D-4B60-BBF6-8F3CC3ACE266}";
  // Connect mode of a host started from the command line: it is made visible.
  static constexpr std::int32_t kConnectModeCommandLine = 3;

  AddInDesigner1();
  ~AddInDesigner1() override;

  // IDTExtensibility2, as the host calls it.
  void OnConnection(const hosts::word::ApplicationPtr& Application, std::int32_t ConnectMode,
                    const automation::ObjectPtr& AddInInst);
  void OnDisconnection(std::int32_t) {}
  void OnAddInsUpdate() {}
  void OnStartupComplete() {}
  void OnBeginShutdown() {}

  // The word processor's Quit event.
  void p_mApp_Quit();

  [[nodiscard]] const hosts::word::ApplicationPtr& p_mApp() const { return app_; }
  [[nodiscard]] const hosts::word::CommandBarControlPtr& p_mctlBtnEvents() const { return button_; }

  // OnConnection(Application, ConnectMode, AddInInst, custom), the other four members with their
  // arguments, all by name; Application is a word processor object of hosts/word_objects.h.
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  struct Events;
  void set_application(hosts::word::ApplicationPtr application);
  void set_button(hosts::word::CommandBarControlPtr button);

  hosts::word::ApplicationPtr app_;
  hosts::word::CommandBarControlPtr button_;
  // Replaced whenever the object they listen to is: a sink hears only the object it was made for.
  std::shared_ptr<Events> app_events_, button_events_;
};

// The add-in instance object the host hands to OnConnection: its ProgId names the add-in.
class AddInInstance : public automation::Object {
 public:
  explicit AddInInstance(std::string prog_id = std::string(AddInDesigner1::kProgId)) : prog_id_(std::move(prog_id)) {}
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  std::string prog_id_;
};

// Makes AddInDesigner1 creatable through the class registry by ProgID and class id.
void register_addin_classes();

}  // namespace dovetrace::addin

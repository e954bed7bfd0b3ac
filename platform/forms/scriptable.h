#pragma once

#include "platform/automation/object.h"

namespace dovetrace::forms {

// A widget (or action) that offers more to scripts than the generic control members: a tree with
// its Nodes, a toolbar with its Buttons, a form with members of its own. object_for() asks it first.
// Its object usually derives from ControlObject (or FormObject) and hands unknown members to it.
class Scriptable {
 public:
  virtual ~Scriptable() = default;
  [[nodiscard]] virtual automation::ObjectPtr automation_object() = 0;
};

}  // namespace dovetrace::forms

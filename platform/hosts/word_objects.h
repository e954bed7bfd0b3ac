#pragma once

#include "platform/automation/object.h"
#include "platform/hosts/word.h"

// The word processor's objects as late-bound automation objects, members named as the host names
// them, collections walkable with For Each (_NewEnum). Scripts reach the host through these, and
// components that are handed the application through automation (an add-in's OnConnection) get the
// port object back from them. An argument left out is passed as Empty.
namespace dovetrace::hosts::word {

[[nodiscard]] automation::ObjectPtr application_object(ApplicationPtr application);
[[nodiscard]] automation::ObjectPtr control_object(CommandBarControlPtr control);

// The port object behind an object made above; null for anything else (Empty included).
[[nodiscard]] ApplicationPtr application_of(const automation::Variant& value);
[[nodiscard]] CommandBarControlPtr control_of(const automation::Variant& value);

}  // namespace dovetrace::hosts::word

#pragma once

#include <string>

#include "platform/hosts/word.h"

// The commands of the add-in's menu: one click handler for every button, told apart by caption.
namespace dovetrace::addin {

inline constexpr std::string_view kCompanyTagType = "urn:schemas-quorvel-com:tagwell:smarttags#Company";

// Runs the command of the clicked button's caption; any other caption does nothing. Steps that fail
// are skipped; only the dictionary command shows a message.
void p_mctlBtnEvents_Click(const hosts::word::CommandBarControlPtr& Ctrl, bool& CancelDefault);

// The company name in a selected text: without carriage returns and line feeds, then without
// leading and trailing spaces.
[[nodiscard]] std::string company_name_from_selection(std::string text);

// Tags the selected text as a company and adds it to the dictionary. The name is the selection
// without line breaks and surrounding spaces; the tag covers just the name. A blank selection is
// ignored.
void TagAsCompany();

}  // namespace dovetrace::addin

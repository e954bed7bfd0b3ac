#pragma once

#include <com/sun/star/uno/XComponentContext.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts/writer/writer_word.h"

// The system inside one office process: the first component Writer creates installs Writer as the
// word processor, makes the system's classes creatable and connects the add-in (which builds its
// menu into the commands that the extension's "Dovetrace" menu dispatches to). Every component of the
// extension shares it.
namespace dovetrace::writer {

// The environment variable naming the extension's log: one line per recognized piece of text, per
// commit and per message shown. Unset: no log.
inline constexpr const char* kLogVariable = "DOVETRACE_WRITER_LOG";

// The host names the system's components serve: Writer is served as the word processor's 2003 host,
// whose tags and verbs it shares.
inline constexpr std::string_view kHostName = "Word.Application.11";

class WriterHost {
 public:
  // The process's host, made on first use with the context of the component that asked.
  static WriterHost& get(const hosts::writer::ContextRef& context);

  [[nodiscard]] const std::shared_ptr<hosts::writer::WriterApplication>& application() const { return application_; }
  // Whether one of the system's dialogs (the search dialog, a message) waits for the user: the menu's
  // commands and the tags' actions are refused quietly meanwhile, as the document takes no input.
  [[nodiscard]] bool dialog_waiting() const;
  // A dialog starts waiting (true) or has been answered (false).
  void dialog_waits(bool waits);

  // Appends a line to the log; tabs, line breaks and backslashes in the fields are escaped.
  void log(std::initializer_list<std::string_view> fields);
  void log(const std::vector<std::string_view>& fields);

 private:
  explicit WriterHost(const hosts::writer::ContextRef& context);
  struct Parts;

  std::shared_ptr<hosts::writer::WriterApplication> application_;
  std::shared_ptr<Parts> parts_;
};

}  // namespace dovetrace::writer

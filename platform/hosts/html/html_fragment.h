#pragma once

#include <memory>
#include <string_view>

#include "platform/hosts/html_element.h"

namespace dovetrace::hosts::html {

// A piece of a web page held in memory and read the way the browser reads it, whose elements stand
// in for the browser's tag elements. Malformed markup is repaired, never refused.
//
// What the elements answer:
// - nodeName and tagName: an HTML element's name in capitals ("SPAN"); a namespaced element, as
//   pages saved by the word processor write a tag's parts ("<st1:Street>"), answers its local name
//   as written ("Street"). Text nodes are "#text" and comments "#comment".
// - tagUrn: the namespace declared for a namespaced element's prefix, by an "xmlns:st1" attribute
//   on it or an enclosing element, or else by a "<?xml:namespace prefix=st1 ns=...?>" instruction
//   anywhere in the piece; "" for an undeclared prefix and for HTML elements.
// - innerText and OuterText: the text the element shows, each run of white space as one space,
//   trimmed, without scripts, styles and comments.
// - ChildNodes: child elements, text and comments in order; Children: the child elements only.
// Text nodes and comments have no tagName, tagUrn, innerText or OuterText: asking for one raises
// AutomationError, as the browser does.
class HtmlFragment {
 public:
  // Throws AutomationError when the text is empty or too large to parse.
  static HtmlFragment parse(std::string_view html);

  // The first element in document order, nullptr when the piece holds none.
  [[nodiscard]] ElementPtr first_element() const;
  // The first element whose id attribute is `id` (exact case), nullptr when there is none.
  [[nodiscard]] ElementPtr element_by_id(std::string_view id) const;

  struct State;  // the parsed tree, shared by the fragment and every element taken from it

 private:
  explicit HtmlFragment(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace dovetrace::hosts::html

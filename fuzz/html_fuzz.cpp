// A piece of a web page, parsed and walked the way the tag readers walk it: every element's name,
// namespace and text. A tag name is never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/automation/error.h"
#include "platform/hosts/html/html_fragment.h"

using dovetrace::hosts::html::ElementPtr;
using dovetrace::hosts::html::HtmlFragment;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  try {
    const auto fragment = HtmlFragment::parse(html);
    (void)fragment.element_by_id("tag");
    std::vector<ElementPtr> pending;
    if (auto first = fragment.first_element()) pending.push_back(std::move(first));
    // Bounded by the number of nodes in the tree, which the input's length bounds.
    while (!pending.empty()) {
      const ElementPtr element = std::move(pending.back());
      pending.pop_back();
      if (element->nodeName().empty()) std::abort();
      try {
        if (element->tagName().empty()) std::abort();
        (void)element->tagUrn();
        (void)element->innerText();
        (void)element->OuterText();
      } catch (const dovetrace::automation::AutomationError&) {
        // Text nodes and comments have no tag name: the browser raises, and so do we.
      }
      for (auto& child : element->ChildNodes()) pending.push_back(std::move(child));
    }
  } catch (const dovetrace::automation::AutomationError&) {
    // Empty or oversized text, or a parser limit: a clear refusal is the right answer.
  }
  return 0;
}

#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dovetrace::hosts::html {

// A smart tag's element in a web page, as the browser host hands it to the actions. Members carry
// the browser's own names.
class Element;
using ElementPtr = std::shared_ptr<Element>;

class Element {
 public:
  virtual ~Element() = default;
  [[nodiscard]] virtual std::string nodeName() = 0;
  [[nodiscard]] virtual std::string tagName() = 0;
  // The namespace URN of a namespaced element ("urn:schemas-microsoft-com:office:smarttags"), else "".
  [[nodiscard]] virtual std::string tagUrn() = 0;
  [[nodiscard]] virtual std::string innerText() = 0;
  [[nodiscard]] virtual std::string OuterText() = 0;
  // All child nodes (text nodes included) and the child elements only.
  [[nodiscard]] virtual std::vector<ElementPtr> ChildNodes() = 0;
  [[nodiscard]] virtual std::vector<ElementPtr> Children() = 0;
};

}  // namespace dovetrace::hosts::html

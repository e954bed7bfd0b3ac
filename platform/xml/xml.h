#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_client.h"

// An XML document model with XPath 1.0 selection. Node and Document are handles: copies refer to the
// same node, and every node keeps its document alive. Members are const as on a smart pointer; a
// document is not for use from two threads at once. Failures throw AutomationError (source "xml").
namespace dovetrace::xml {

namespace errors {
// A document nested deeper than its reader allows ("recursion too deep", as the system names it).
inline constexpr std::int32_t kTooDeep = static_cast<std::int32_t>(0x800703E9);
// A document holding a text longer than its reader allows ("the data area is too small").
inline constexpr std::int32_t kTooLong = static_cast<std::int32_t>(0x8007007A);
// A file that is not read at all: not a regular file (a FIFO, a device, a folder) or larger than its
// reader allows ("cannot read from the specified device").
inline constexpr std::int32_t kNotReadable = static_cast<std::int32_t>(0x8007001E);
}  // namespace errors

// What a caller accepts of a text read with Document::load_large_text.
struct LargeTextBounds {
  std::size_t max_depth;  // elements open at once, the document element included
  std::size_t max_text;   // bytes of one text node
};

// How the bytes of a text are taken: as UTF-8 whatever its declaration says (a text decoded already,
// as an answer inside a SOAP message is), or in the encoding it declares (a file's own bytes).
enum class TextEncoding { utf8, declared };

class Document;
class NodeList;

namespace detail {
struct DocumentState;
}

class Node {
 public:
  // "#document", "#text", "#cdata-section", "#comment", or the element's or attribute's name.
  [[nodiscard]] std::string name() const;
  // An element's or attribute's name without its prefix, and the namespace it is in ("" for none):
  // documents may pick any prefix, so namespaced vocabularies (SOAP, WSDL) are matched on these.
  [[nodiscard]] std::string local_name() const;
  [[nodiscard]] std::string namespace_uri() const;
  // The text of the node and everything below it, taken whole (no trimming).
  [[nodiscard]] std::string text() const;
  // An element's content becomes this one text. Nodes taken out stay valid, outside the tree.
  void set_text(std::string_view text) const;

  [[nodiscard]] NodeList child_elements() const;
  // Calls `visit` with each child element in order without building a list, for readers of large
  // documents. The node handed over is valid during the call only: copy it to keep it.
  void for_each_child_element(const std::function<void(const Node&)>& visit) const;
  [[nodiscard]] std::optional<Node> parent() const;
  // Appends an element of the same document as the last child (moving it if it sits elsewhere)
  // and returns it.
  Node append_child(const Node& child) const;
  // Takes the node (with everything below it) out of its parent; the handle stays valid, outside
  // the tree. A node without a parent is left as it is.
  void remove() const;

  // XPath 1.0 with this node as the context node. Outside text must never be spliced into the
  // expression: select, then compare texts in code.
  [[nodiscard]] NodeList select_nodes(std::string_view xpath) const;
  [[nodiscard]] std::optional<Node> select_single_node(std::string_view xpath) const;

  // The node as XML text. Only a document node's text starts with a declaration (naming UTF-8).
  [[nodiscard]] std::string xml() const;

  friend bool operator==(const Node& a, const Node& b) { return a.node_ == b.node_; }

 private:
  friend struct detail::DocumentState;
  Node(std::shared_ptr<detail::DocumentState> document, void* node) : document_(std::move(document)), node_(node) {}

  std::shared_ptr<detail::DocumentState> document_;
  void* node_;  // the parser's node; its type stays inside xml.cpp
};

class NodeList {
 public:
  NodeList() = default;
  explicit NodeList(std::vector<Node> nodes) : nodes_(std::move(nodes)) {}

  [[nodiscard]] std::size_t length() const { return nodes_.size(); }
  // Nothing when the index is past the end.
  [[nodiscard]] std::optional<Node> item(std::size_t index) const {
    return index < nodes_.size() ? std::optional<Node>(nodes_[index]) : std::nullopt;
  }
  [[nodiscard]] auto begin() const { return nodes_.begin(); }
  [[nodiscard]] auto end() const { return nodes_.end(); }

 private:
  std::vector<Node> nodes_;
};

// Parsing never reaches the network or the file system on the document's behalf: external entities
// and DTDs are not loaded and entity references are not expanded. Whitespace-only text between
// elements is dropped, and the parser's limits on depth and size stay on, so hostile input fails.
class Document {
 public:
  Document();  // an empty document

  // The file is read only when it is a regular file of at most `max_size` bytes (errors::kNotReadable
  // otherwise, naming the path and the reason); opening it never waits.
  [[nodiscard]] static Document load_file(const std::filesystem::path& path, std::uint64_t max_size = 256u << 20);
  // The text is UTF-8 whatever its declaration says; the declared encoding is kept for save().
  [[nodiscard]] static Document load_text(std::string_view text);
  // As load_text, for texts past the parser's own caps (a text node over 10,000,000 characters,
  // elements nested past 256), which are lifted: the caller bounds the text's size, and `bounds` take
  // the caps' place. Nesting past them fails with errors::kTooDeep (the parse stops there), a longer
  // text with errors::kTooLong; a document type declaration is refused.
  [[nodiscard]] static Document load_large_text(std::string_view text, const LargeTextBounds& bounds,
                                                TextEncoding encoding = TextEncoding::utf8);
  // Fetches the address with the HTTP client; an answer other than 2xx is an error.
  [[nodiscard]] static Document load_url(const std::string& url, const net::HttpOptions& options = {});

  [[nodiscard]] Node node() const;  // the document node itself
  [[nodiscard]] std::optional<Node> document_element() const;
  // A new element with no namespace, outside the tree until appended.
  [[nodiscard]] Node create_element(std::string_view name) const;
  // Sets the document element; a document has only one.
  Node append_child(const Node& child) const { return node().append_child(child); }

  [[nodiscard]] NodeList select_nodes(std::string_view xpath) const { return node().select_nodes(xpath); }
  [[nodiscard]] std::optional<Node> select_single_node(std::string_view xpath) const {
    return node().select_single_node(xpath);
  }

  // With a declaration naming UTF-8.
  [[nodiscard]] std::string xml() const { return node().xml(); }
  // Writes the file in the declared encoding (UTF-8 when none is declared) through a temporary file
  // and a rename, so the old file stays whole until the new one is complete.
  void save(const std::filesystem::path& path) const;

 private:
  explicit Document(std::shared_ptr<detail::DocumentState> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::DocumentState> state_;
};

}  // namespace dovetrace::xml

/*
 * Wraps libxml2 behind Node and Document handles. parse() turns bytes into a DocumentState that
 * every handle shares, and the Node methods read, edit, query and serialise the raw nodes that
 * state owns. A node taken out of the tree (removed, replaced by set_text, or newly created) goes
 * into the state's floating set instead of being freed, and append_child takes it back out, so a
 * handle never points at freed memory while the state lives. Each parse and XPath evaluation runs
 * under an ErrorCapture, so libxml2's messages become AutomationError text. load_large_text also
 * installs LargeParseBounds on the parser before the parse and checks it afterwards.
 */
#include "platform/xml/xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include "platform/automation/error.h"
#include "platform/files/atomic_file.h"
#include "platform/files/regular_file.h"

namespace dovetrace::xml {
namespace detail {

// Owns the parser's document and the nodes that are outside its tree (new elements not yet appended,
// content replaced by set_text), so that every Node handle stays valid as long as the document lives.
struct DocumentState {
  // Takes ownership of d; the destructor frees it once the last Node or Document handle drops the
  // shared state.
  explicit DocumentState(xmlDocPtr d) : doc(d) {}
  ~DocumentState() {
    for (xmlNodePtr node : floating) xmlFreeNode(node);  // before the document: they use its dictionary
    xmlFreeDoc(doc);
  }
  // A copy would free the same document twice, so the state is only ever shared through
  // shared_ptr.
  DocumentState(const DocumentState&) = delete;
  DocumentState& operator=(const DocumentState&) = delete;

  // These statics reach Node's private constructor and fields through Node's friend declaration,
  // for code in this file outside Node itself.
  static Node make_node(const std::shared_ptr<DocumentState>& state, xmlNodePtr node) { return Node(state, node); }
  static xmlNodePtr raw(const Node& node) { return static_cast<xmlNodePtr>(node.node_); }
  static const std::shared_ptr<DocumentState>& state_of(const Node& node) { return node.document_; }

  xmlDocPtr doc;
  std::unordered_set<xmlNodePtr> floating;  // parentless nodes, each the root of a detached subtree
};

}  // namespace detail

namespace {

using automation::AutomationError;
using detail::DocumentState;

// No network, no DTD loading, no entity substitution (those are off unless asked for); blank text
// between elements is dropped as a DOM without preserved whitespace does; errors are collected
// instead of printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Every error without a more specific code goes through here as kFail; [[noreturn]] lets it end
// functions that return a value, as at the end of parse.
[[noreturn]] void fail(std::string description) {
  throw AutomationError(automation::errors::kFail, "xml", std::move(description));
}

// xmlInitParser sets up libxml2's global state; call_once ensures the first caller from any thread
// runs it exactly once, before any parse or document creation.
void init_libxml_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// The view carries no terminator, so every libxml2 call given this pointer either takes an
// explicit length or gets the data of a std::string.
const xmlChar* as_xml_chars(std::string_view text) { return reinterpret_cast<const xmlChar*>(text.data()); }

// A null pointer, such as a node without content or a namespace without a prefix, becomes "".
std::string to_string(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// These deleters let unique_ptr free each libxml2 object with its own free function on every exit,
// including a throw from fail.
struct ParserContextDeleter {
  void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};
struct XPathContextDeleter {
  void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectDeleter {
  void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};
struct XmlFree {
  void operator()(xmlChar* memory) const { xmlFree(memory); }
};

// Collects the first error that libxml2 reports on this thread while it lives, instead of printing it.
class ErrorCapture {
 public:
  // Saves the handler in effect and installs this object's own. The destructor restores the saved
  // one, so nested captures work: the inner one shadows the outer one while it lives.
  ErrorCapture() : previous_(xmlStructuredError), previous_context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(this, &ErrorCapture::collect);
  }
  ~ErrorCapture() { xmlSetStructuredErrorFunc(previous_context_, previous_); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The fallback is used when libxml2 reported nothing through the handler.
  [[nodiscard]] std::string message(std::string_view fallback) const { return message_.empty() ? std::string(fallback) : message_; }

 private:
  static void collect(void* self, xmlErrorPtr error) {
    auto& message = static_cast<ErrorCapture*>(self)->message_;
    // Only the first report is kept; later ones return at once.
    if (!message.empty() || !error || !error->message) return;
    message = error->message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // For XPath errors libxml2 puts the expression in str1 and the offset of the failure within it
    // in int1, so the message can name the position.
    if (error->domain == XML_FROM_XPATH && error->str1) message += fmt::format(" at position {}", error->int1);
  }

  xmlStructuredErrorFunc previous_;
  void* previous_context_;
  std::string message_;
};

// Our own bounds for a parse with the huge option, which lifts the parser's: elements open at once are
// counted as they open, and the parse stops at the first past the bound, before it is built; a document
// type declaration (whose entities could multiply the text) stops it too. Held in the parser
// context's private pointer while the parse runs.
class LargeParseBounds {
 public:
  LargeParseBounds(std::size_t max_depth, std::size_t max_text) : max_depth_(max_depth), max_text_(max_text) {}

  // Must run on the fresh context before the read. The element callbacks are wrapped, and the
  // saved defaults still build the tree. The internal-subset callback is replaced outright, so a
  // document type declaration is never processed. The context points at this object, so it must
  // outlive the parse.
  void install(xmlParserCtxtPtr context) {
    context->_private = this;
    start_ = context->sax->startElementNs;
    end_ = context->sax->endElementNs;
    context->sax->startElementNs = &LargeParseBounds::on_start;
    context->sax->endElementNs = &LargeParseBounds::on_end;
    context->sax->internalSubset = &LargeParseBounds::on_doctype;
  }

  // Throws when the parse stopped at one of the bounds, or a text of the finished tree is too long.
  void check(std::string_view where, xmlDocPtr doc) const {
    // Order matters: a stopped parse can leave doc null or partial, so depth and doctype are
    // reported by their own causes before the text length is ever measured.
    if (too_deep_)
      throw AutomationError(errors::kTooDeep, "xml",
                            fmt::format("{} nests elements more than {} levels deep", where, max_depth_));
    if (doctype_) fail(fmt::format("{} has a document type declaration, which is not read here", where));
    if (doc && longest_text(doc) > max_text_)
      throw AutomationError(errors::kTooLong, "xml",
                            fmt::format("{} holds a text longer than {} bytes", where, max_text_));
  }

 private:
  // The void pointer libxml2 passes to these callbacks is the parser context, whose _private was
  // set by install.
  static LargeParseBounds& of(void* context) {
    return *static_cast<LargeParseBounds*>(static_cast<xmlParserCtxtPtr>(context)->_private);
  }
  static void on_start(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                       int namespaces, const xmlChar** namespace_list, int attributes, int defaulted,
                       const xmlChar** attribute_list) {
    auto& self = of(context);
    // Example with max_depth 2: in <a><b><c/></b></a>, a raises the depth to 1 and b to 2. c
    // raises it to 3, which is over 2, so the parse stops at c's start tag and c is never built.
    if (++self.depth_ > self.max_depth_) {
      self.too_deep_ = true;
      xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
      return;
    }
    // Delegating keeps normal tree building for every element within the bound.
    self.start_(context, local, prefix, uri, namespaces, namespace_list, attributes, defaulted, attribute_list);
  }
  static void on_end(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    auto& self = of(context);
    --self.depth_;
    self.end_(context, local, prefix, uri);
  }
  // libxml2 calls this when it meets a document type declaration. Stopping here means none of its
  // entities is ever declared.
  static void on_doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    of(context).doctype_ = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
  }

  // The longest text or CDATA node, walked without recursion, so any depth can be.
  static std::size_t longest_text(xmlDocPtr doc) {
    std::size_t longest = 0;
    // The walk starts at the root element, and top-level siblings of the root are visited too,
    // since the climb stops below the document node.
    for (xmlNodePtr node = xmlDocGetRootElement(doc); node;) {
      if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content)
        longest = std::max(longest, static_cast<std::size_t>(xmlStrlen(node->content)));
      // Only elements are descended into, so an entity reference's declaration children are never
      // measured.
      if (node->type == XML_ELEMENT_NODE && node->children) {
        node = node->children;
        continue;
      }
      while (!node->next && node->parent && node->parent->type != XML_DOCUMENT_NODE) node = node->parent;
      node = node->next;
    }
    return longest;
  }

  std::size_t max_depth_, max_text_;
  std::size_t depth_ = 0;
  bool too_deep_ = false, doctype_ = false;
  startElementNsSAX2Func start_ = nullptr;
  endElementNsSAX2Func end_ = nullptr;
};

std::shared_ptr<DocumentState> parse(std::string_view bytes, const std::string& where, const char* encoding,
                                     LargeParseBounds* large = nullptr) {
  init_libxml_once();
  // xmlCtxtReadMemory takes an int size, so longer input is refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) fail(fmt::format("{} is too large to load", where));
  // A dedicated context, rather than a one-shot read, lets the bounds hook its SAX handler and
  // lets its last error be read after the parse.
  std::unique_ptr<xmlParserCtxt, ParserContextDeleter> context(xmlNewParserCtxt());
  if (!context) throw std::bad_alloc();
  if (large) large->install(context.get());
  const ErrorCapture errors;  // some limits report through the global channel, which would print
  // A null encoding lets the parser detect it from the bytes. "UTF-8" overrides whatever the text
  // declares. where becomes the document's name in parser messages.
  xmlDocPtr doc = xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), where.c_str(),
                                    encoding, large ? kParseOptions | XML_PARSE_HUGE : kParseOptions);
  if (large) {
    try {
      // Checked before well-formedness, so depth and doctype stops get their own error codes. The
      // document is freed on a throw because no state owns it yet.
      large->check(where, doc);
    } catch (...) {
      xmlFreeDoc(doc);
      throw;
    }
  }
  // A limit such as the longest text node stops the parser without marking the text ill-formed;
  // the document it leaves is cut short, so it counts as a failure.
  if (doc && context->wellFormed && !context->disableSAX) return std::make_shared<DocumentState>(doc);
  // Any partial or ill-formed tree is freed here, since no state took ownership of it.
  xmlFreeDoc(doc);
  const xmlError* error = xmlCtxtGetLastError(context.get());
  // The generic message applies when the context recorded no error with text.
  std::string message = error && error->message ? error->message : "the document is empty or not well-formed";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  // The line is clamped to at least 1. For parser errors libxml2 keeps the column in int2.
  const int line = error && error->line > 0 ? error->line : 1;
  const int column = error ? error->int2 : 0;
  fail(fmt::format("{} is not well-formed XML: {} (line {}, column {})", where, message, line, column));
}

// The encoding named by the text's own declaration, if the converter knows it.
std::string declared_encoding(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("<?xml")) return {};
  // Without a closing "?>", find returns npos and the declaration runs to the end of the text.
  const std::string_view declaration = text.substr(0, text.find("?>"));
  // Example: for <?xml version="1.0" encoding='ISO-8859-1'?>, key finds "encoding" and open finds
  // the single quote. close finds the matching quote of the same kind, so the name is ISO-8859-1.
  const auto key = declaration.find("encoding");
  const auto open = declaration.find_first_of("\"'", key);
  // find_first_of from npos also yields npos, so this one test covers a missing key as well as a
  // missing quote.
  if (key == std::string_view::npos || open == std::string_view::npos) return {};
  const auto close = declaration.find(declaration[open], open + 1);
  if (close == std::string_view::npos) return {};
  std::string name(declaration.substr(open + 1, close - open - 1));
  // The handler is only looked up to check that the converter knows the name, and it is closed at
  // once.
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name.c_str());
  if (!handler) return {};
  xmlCharEncCloseFunc(handler);
  return name;
}

// Text that the document can hold and write back: valid UTF-8 of characters that XML 1.0 allows.
bool is_xml_text(std::string_view text) {
  // Decodes one UTF-8 sequence per step from its lead byte.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Example: é is C3 A9. C3 >> 5 is 6, so the length is 2 and c starts as C3 & 1F = 3. Then (3
    // << 6) | (A9 & 3F) = E9, which is at least 80 and allowed.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Example: C0 80 decodes to 0, below the 2-byte minimum of 0x80, so it is refused.
    if (c < shortest[length]) return false;  // overlong form
    // These ranges exclude the surrogates, 0xFFFE and 0xFFFF, control characters other than tab,
    // LF and CR, and anything past 0x10FFFF that an F5 to F7 lead can produce.
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) return false;
    i += length;
  }
  return true;
}

// Nodes whose children are content. An entity reference's "children" are its declaration instead.
bool has_content_children(xmlNodePtr node) {
  // An attribute's children are the text nodes holding its value.
  return node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
}

// Text and CDATA below the node, in document order. Entity references are not followed, so no
// entity is ever expanded, and the document type declaration is not read.
void append_text(xmlNodePtr root, std::string& out) {
  // Comments and processing instructions give their text only when asked directly; inside a walk
  // only text and CDATA count.
  if (root->type == XML_TEXT_NODE || root->type == XML_CDATA_SECTION_NODE || root->type == XML_COMMENT_NODE ||
      root->type == XML_PI_NODE) {
    out += to_string(root->content);
    return;
  }
  if (!has_content_children(root)) return;
  for (xmlNodePtr node = root->children; node;) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) out += to_string(node->content);
    if (node->type == XML_ELEMENT_NODE && node->children) {
      node = node->children;
      continue;
    }
    // Climbing stops when it reaches root, so nothing beside or above the starting node is read.
    while (!node->next) {
      node = node->parent;
      if (node == root) return;
    }
    node = node->next;
  }
}

std::string qualified_name(xmlNodePtr node) {
  std::string name = to_string(node->name);
  // The prefix comes from the node's namespace, so a name in a default namespace stays bare.
  if (node->ns && node->ns->prefix) name = to_string(node->ns->prefix) + ":" + name;
  return name;
}

// Takes the node's children out of the tree without freeing them: handles to them stay valid.
void detach_children(DocumentState& state, xmlNodePtr node) {
  // Each pass unlinks the first child, so the loop ends once children becomes null. Each subtree
  // is kept in floating and freed with the document.
  while (xmlNodePtr child = node->children) {
    xmlUnlinkNode(child);
    state.floating.insert(child);
  }
}

std::string dump(xmlNodePtr node) {
  // A document is written whole, with a declaration naming UTF-8 and no added indentation. Other
  // nodes are written without a declaration.
  if (node->type == XML_DOCUMENT_NODE) {
    xmlChar* memory = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(reinterpret_cast<xmlDocPtr>(node), &memory, &size, "UTF-8", 0);
    // Owned before the null check, so the memory is freed on every path.
    std::unique_ptr<xmlChar, XmlFree> owned(memory);
    if (!memory) fail("The document cannot be written as text");
    return std::string(reinterpret_cast<const char*>(memory), static_cast<std::size_t>(size));
  }
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
  if (!buffer) throw std::bad_alloc();
  // xmlNodeDump returns a negative count on failure.
  if (xmlNodeDump(buffer.get(), node->doc, node, 0, 0) < 0) fail(fmt::format("{} cannot be written as text", qualified_name(node)));
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}


}  // namespace

// --- Node -----------------------------------------------------------------------------------------

std::string Node::name() const {
  const auto* node = static_cast<xmlNodePtr>(node_);
  switch (node->type) {
    case XML_DOCUMENT_NODE: return "#document";
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    // Elements, attributes and processing instructions fall through to their qualified names.
    default: return qualified_name(static_cast<xmlNodePtr>(node_));
  }
}

std::string Node::local_name() const {
  const auto* node = static_cast<xmlNodePtr>(node_);
  // Other node types answer as name() does, for example "#text".
  if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) return name();
  return to_string(node->name);
}

std::string Node::namespace_uri() const {
  const auto* node = static_cast<xmlNodePtr>(node_);
  // Only elements and attributes carry a namespace.
  if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) return {};
  return node->ns ? to_string(node->ns->href) : std::string();
}

std::string Node::text() const {
  std::string text;
  append_text(static_cast<xmlNodePtr>(node_), text);
  return text;
}

void Node::set_text(std::string_view text) const {
  auto* node = static_cast<xmlNodePtr>(node_);
  // Validation runs before anything changes, so bad text leaves the node as it was.
  if (!is_xml_text(text)) fail(fmt::format("The text for {} is not valid UTF-8 XML text", name()));
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
      // The old content goes to floating, so handles into it stay valid. Empty text leaves the
      // node with no children.
      detach_children(*document_, node);
      if (text.empty()) return;
      // A text node is linked directly: setting content through the tree functions would read
      // "&name;" in the text as an entity reference.
      xmlNodePtr content = xmlNewDocTextLen(document_->doc, as_xml_chars(text), static_cast<int>(text.size()));
      if (!content) throw std::bad_alloc();
      content->parent = node;
      // After the detach the node has no children, so the new text node is both its first and last
      // child.
      node->children = node->last = content;
      return;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
      // Text, CDATA and comment nodes have their content replaced in place; the handle keeps
      // pointing at the same node.
      xmlNodeSetContentLen(node, as_xml_chars(text), static_cast<int>(text.size()));
      return;
    // Documents, processing instructions and other kinds are refused.
    default: fail(fmt::format("The text of {} cannot be set", name()));
  }
}

NodeList Node::child_elements() const {
  std::vector<Node> children;
  auto* node = static_cast<xmlNodePtr>(node_);
  // Text, comments and entity references yield an empty list.
  if (!has_content_children(node)) return {};
  for (xmlNodePtr child = node->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) children.push_back(Node(document_, child));
  }
  return NodeList(std::move(children));
}

void Node::for_each_child_element(const std::function<void(const Node&)>& visit) const {
  auto* node = static_cast<xmlNodePtr>(node_);
  if (!has_content_children(node)) return;
  // One handle, pointed at each child in turn, spares a reference count and a list per child.
  Node current(document_, nullptr);
  for (xmlNodePtr child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    // The handle is re-pointed for every child, which is why visit must copy it to keep it.
    current.node_ = child;
    visit(current);
  }
}

std::optional<Node> Node::parent() const {
  // The root element's parent is the document node; only the document node and detached nodes give
  // nothing.
  xmlNodePtr parent = static_cast<xmlNodePtr>(node_)->parent;
  if (!parent) return std::nullopt;
  return Node(document_, parent);
}

Node Node::append_child(const Node& child) const {
  auto* parent = static_cast<xmlNodePtr>(node_);
  auto* node = static_cast<xmlNodePtr>(child.node_);
  // Documents are compared by their shared state, so handles from two parses of the same text
  // still differ.
  if (child.document_ != document_) fail(fmt::format("{} belongs to another document", child.name()));
  if (node->type != XML_ELEMENT_NODE) fail(fmt::format("Only elements can be appended, not {}", child.name()));
  if (parent->type != XML_ELEMENT_NODE && parent->type != XML_DOCUMENT_NODE) {
    fail(fmt::format("Nothing can be appended to {}", name()));
  }
  if (parent->type == XML_DOCUMENT_NODE) {
    const xmlNodePtr root = xmlDocGetRootElement(document_->doc);
    // Re-appending the current root is allowed: it is unlinked and linked again as the only
    // top-level element.
    if (root && root != node) fail("Only one top level element is allowed in an XML document");
  }
  // If the child is the parent or one of its ancestors, appending would make it its own
  // descendant.
  for (xmlNodePtr ancestor = parent; ancestor; ancestor = ancestor->parent) {
    if (ancestor == node) fail(fmt::format("{} cannot be appended inside itself", child.name()));
  }
  if (node->parent) {
    xmlUnlinkNode(node);
  } else {
    // A detached node leaves the floating set because the tree now owns it; otherwise the state's
    // destructor would free it a second time.
    document_->floating.erase(node);
  }
  xmlAddChild(parent, node);  // an element is linked as it is, never merged
  return child;
}

void Node::remove() const {
  auto* node = static_cast<xmlNodePtr>(node_);
  if (node->type == XML_DOCUMENT_NODE || node->type == XML_ATTRIBUTE_NODE || node->type == XML_NAMESPACE_DECL)
    fail(fmt::format("{} cannot be taken out of a tree", name()));
  // A node already outside the tree stays as it is, in floating or as the document's.
  if (!node->parent) return;
  xmlUnlinkNode(node);
  // The subtree stays alive in floating until the document goes, so handles into it keep working.
  document_->floating.insert(node);
}

NodeList Node::select_nodes(std::string_view xpath) const {
  // A new context per call, with this node as the context node, keeps evaluations independent.
  std::unique_ptr<xmlXPathContext, XPathContextDeleter> context(xmlXPathNewContext(document_->doc));
  if (!context) throw std::bad_alloc();
  context->node = static_cast<xmlNodePtr>(node_);
  const std::string expression(xpath);
  // Installed before evaluation, so a syntax error's message and position reach the exception.
  const ErrorCapture errors;
  std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(
      xmlXPathEvalExpression(as_xml_chars(expression), context.get()));
  if (!result) {
    fail(fmt::format("The XPath expression \"{}\" is not valid: {}", expression, errors.message("evaluation failed")));
  }
  // Expressions giving numbers, strings or booleans are refused.
  if (result->type != XPATH_NODESET) fail(fmt::format("The XPath expression \"{}\" does not select nodes", expression));
  std::vector<Node> nodes;
  // An empty result may carry no node set at all.
  if (const xmlNodeSetPtr set = result->nodesetval) {
    for (int i = 0; i < set->nodeNr; ++i) {
      // libxml2 returns namespace nodes as copies owned by the result object, which is freed on
      // return, so they are left out.
      if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) nodes.push_back(Node(document_, set->nodeTab[i]));
    }
  }
  return NodeList(std::move(nodes));
}

// Gives the first node of the list, or nothing when no node matched.
std::optional<Node> Node::select_single_node(std::string_view xpath) const { return select_nodes(xpath).item(0); }

std::string Node::xml() const { return dump(static_cast<xmlNodePtr>(node_)); }

// --- Document -------------------------------------------------------------------------------------

Document::Document() {
  init_libxml_once();
  // The new document has version 1.0, no root and no encoding, so save writes UTF-8.
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (!doc) throw std::bad_alloc();
  state_ = std::make_shared<DocumentState>(doc);
}

Document Document::load_file(const std::filesystem::path& path, std::uint64_t max_size) {
  std::string bytes;
  try {
    bytes = files::read_regular_file(path, max_size);
  } catch (const files::ReadError& e) {
    // Errors meaning "not a regular file" or "too large" become kNotReadable; every other read
    // failure becomes kFail.
    const bool refused = e.reason() == std::errc::invalid_argument || e.reason() == std::errc::file_too_large;
    throw AutomationError(refused ? errors::kNotReadable : automation::errors::kFail, "xml", e.what());
  }
  // With no encoding given, the parser takes it from the file's own bytes.
  return Document(parse(bytes, path.string(), nullptr));
}

Document Document::load_text(std::string_view text) {
  auto state = parse(text, "The XML text", "UTF-8");
  // Forcing UTF-8 also replaced the declared encoding; put it back so that save() honours it.
  if (const std::string declared = declared_encoding(text); !declared.empty()) {
    // The document owns its encoding string, so the old one is freed and replaced by a copy that
    // xmlFreeDoc will free.
    xmlFree(const_cast<xmlChar*>(state->doc->encoding));
    state->doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(declared.c_str()));
  }
  return Document(std::move(state));
}

Document Document::load_large_text(std::string_view text, const LargeTextBounds& bounds, TextEncoding encoding) {
  // The bounds live on this frame, which lasts for the whole parse.
  LargeParseBounds large(bounds.max_depth, bounds.max_text);
  const bool utf8 = encoding == TextEncoding::utf8;
  auto state = parse(text, "The XML text", utf8 ? "UTF-8" : nullptr, &large);
  // Only the UTF-8 mode overrides the parser's encoding; in declared mode the parser keeps the one
  // it read.
  if (const std::string declared = declared_encoding(text); utf8 && !declared.empty()) {
    xmlFree(const_cast<xmlChar*>(state->doc->encoding));
    state->doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(declared.c_str()));
  }
  return Document(std::move(state));
}

Document Document::load_url(const std::string& url, const net::HttpOptions& options) {
  const net::HttpResponse response = net::HttpClient().get(url, options);
  if (response.status < 200 || response.status > 299) {
    // Only the redacted form of the address reaches the error text, here and in parse's messages.
    fail(fmt::format("HTTP status {} from {}", response.status, net::redact_url(url)));
  }
  return Document(parse(response.body, net::redact_url(url), nullptr));
}

// A libxml2 document begins with the same fields as a node, so it can be handled as a node of type
// document.
Node Document::node() const { return DocumentState::make_node(state_, reinterpret_cast<xmlNodePtr>(state_->doc)); }

std::optional<Node> Document::document_element() const {
  xmlNodePtr root = xmlDocGetRootElement(state_->doc);
  if (!root) return std::nullopt;
  return DocumentState::make_node(state_, root);
}

Node Document::create_element(std::string_view name) const {
  const std::string text(name);
  // The name must be valid XML text and also an XML name without surrounding blanks; a prefixed
  // name is stored whole with no namespace.
  if (!is_xml_text(text) || xmlValidateName(as_xml_chars(text), 0) != 0) {
    fail(fmt::format("\"{}\" is not a valid element name", text));
  }
  xmlNodePtr element = xmlNewDocNode(state_->doc, nullptr, as_xml_chars(text), nullptr);
  if (!element) throw std::bad_alloc();
  // Until appended, the element lives in floating and is freed with the document if it is never
  // appended.
  state_->floating.insert(element);
  return DocumentState::make_node(state_, element);
}

void Document::save(const std::filesystem::path& path) const {
  // Loaders that force UTF-8 put the declared encoding back here, so a file is written in the
  // encoding its text declared.
  const char* encoding = state_->doc->encoding ? reinterpret_cast<const char*>(state_->doc->encoding) : "UTF-8";
  xmlChar* memory = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(state_->doc, &memory, &size, encoding, 0);
  std::unique_ptr<xmlChar, XmlFree> owned(memory);
  // A null buffer means the dump failed, for instance when some content cannot be written in that
  // encoding.
  if (!memory) fail(fmt::format("Cannot save {}: the document cannot be written in {}", path.string(), encoding));
  try {
    files::write_file_atomically(path, std::string_view(reinterpret_cast<const char*>(memory), static_cast<std::size_t>(size)));
  } catch (const std::system_error& e) {
    // File-system failures from the write surface as kFail with the system's message.
    throw automation::AutomationError(automation::errors::kFail, "xml", e.what());
  }
}

}  // namespace dovetrace::xml

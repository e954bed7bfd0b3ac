#include "platform/hosts/html/html_fragment.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/automation/error.h"

namespace dovetrace::hosts::html {
namespace {

using automation::AutomationError;

// The HTML parser lower-cases element names and drops the prefix of a namespaced one, which would
// lose both the part a tag's child stands for ("Street") and its namespace. Before parsing, such
// tags are renamed to a neutral placeholder that carries the name as written in an attribute; once
// the tree is built, the elements get their names back. The placeholder also keeps the parser from
// treating "<st1:address>" or "<o:p>" as the HTML elements of the same local name.
constexpr std::string_view kPlaceholderPrefix = "dovetrace-ns-";
constexpr std::string_view kNameAttribute = "data-dovetrace-qname";

// No network, no error output; no <html> or <body> made up around a fragment.
constexpr int kParseOptions =
    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED | HTML_PARSE_NODEFDTD;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.';
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Where the tag that starts at `from` (just after its name) ends: after its '>', skipping quoted
// attribute values; the end of the text when it never closes.
std::size_t end_of_tag(std::string_view html, std::size_t from) {
  bool after_equals = false;
  for (std::size_t i = from; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '>') return i + 1;
    if (after_equals && (c == '"' || c == '\'')) {
      const auto close = html.find(c, i + 1);
      if (close == std::string_view::npos) return html.size();
      i = close;
      after_equals = false;
    } else if (c == '=') {
      after_equals = true;
    } else if (!is_blank(c)) {
      after_equals = false;
    }
  }
  return html.size();
}

// Where the raw text of a <script> or <style> element ends: at its end tag, any letter case.
std::size_t end_of_raw_text(std::string_view html, std::size_t from, std::string_view name) {
  const std::string end_tag = "</" + ascii_lower(name);
  for (auto at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2))
    if (ascii_lower(html.substr(at, end_tag.size())) == end_tag) return at;
  return html.size();
}

std::size_t skip_to(std::string_view html, std::size_t from, std::string_view end) {
  const auto at = html.find(end, from);
  return at == std::string_view::npos ? html.size() : at + end.size();
}

// Renames every namespaced start and end tag to its placeholder (one per name, any letter case,
// so that end tags still close their elements).
std::string mark_namespaced_tags(std::string_view html) {
  std::string out;
  out.reserve(html.size() + html.size() / 8);
  std::map<std::string, std::size_t> placeholders;
  std::size_t i = 0;
  while (i < html.size()) {
    const auto open = html.find('<', i);
    if (open == std::string_view::npos) break;
    out.append(html.substr(i, open - i));
    i = open;
    const std::string_view rest = html.substr(i);
    if (rest.starts_with("<!--") || rest.starts_with("<!") || rest.starts_with("<?")) {
      const auto end = rest.starts_with("<!--") ? skip_to(html, i + 4, "-->") : skip_to(html, i + 2, ">");
      out.append(html.substr(i, end - i));
      i = end;
      continue;
    }
    const bool closing = rest.starts_with("</");
    const std::size_t name_at = i + (closing ? 2 : 1);
    std::size_t name_end = name_at;
    while (name_end < html.size() && is_name_char(html[name_end])) ++name_end;
    if (name_at >= html.size() || !is_ascii_letter(html[name_at])) {
      out += '<';
      ++i;
      continue;
    }
    const std::string_view name = html.substr(name_at, name_end - name_at);
    out.append(html.substr(i, name_at - i));
    const auto colon = name.find(':');
    if (colon != std::string_view::npos && colon + 1 < name.size()) {
      const auto [entry, added] = placeholders.try_emplace(ascii_lower(name), placeholders.size() + 1);
      out.append(kPlaceholderPrefix).append(std::to_string(entry->second));
      if (!closing) out.append(" ").append(kNameAttribute).append("=\"").append(name).append("\"");
    } else {
      out.append(name);
    }
    const std::size_t end = end_of_tag(html, name_end);
    out.append(html.substr(name_end, end - name_end));
    i = end;
    const std::string lower = ascii_lower(name);
    if (!closing && (lower == "script" || lower == "style")) {
      const std::size_t raw_end = end_of_raw_text(html, i, lower);
      out.append(html.substr(i, raw_end - i));
      i = raw_end;
    }
  }
  if (i < html.size()) out.append(html.substr(i));
  return out;
}

// Where a namespaced element's name splits into prefix and local name; npos for an HTML element.
// A cut-short tag ("<st1:" at the end of a piece, or "<st1:>") leaves a name with nothing on one
// side of its colon: that is no namespaced name, and it answers as an HTML element does, so that a
// tag name is never empty.
std::size_t namespace_colon(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos || colon == 0 || colon + 1 == name.size() ? std::string_view::npos : colon;
}

std::string text_of(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }
const xmlChar* xml_chars(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// The next node in document order within `root`'s subtree (root excluded), or nullptr; children
// are entered only when `enter` is true. Iterative, so that deeply nested markup cannot exhaust
// the stack.
xmlNodePtr next_in_subtree(xmlNodePtr node, const xmlNode* root, bool enter = true) {
  if (enter && node->children && node->type == XML_ELEMENT_NODE) return node->children;
  while (node != root) {
    if (node->next) return node->next;
    node = node->parent;
  }
  return nullptr;
}

// The value of a "<?xml:namespace prefix = st1 ns = "urn:..." ?>" instruction's pseudo-attribute.
std::string pseudo_attribute(std::string_view content, std::string_view key) {
  std::size_t at = 0;
  while ((at = content.find(key, at)) != std::string_view::npos) {
    const bool starts_word = at == 0 || is_blank(content[at - 1]);
    std::size_t i = at + key.size();
    at = i;
    if (!starts_word) continue;
    while (i < content.size() && is_blank(content[i])) ++i;
    if (i >= content.size() || content[i] != '=') continue;
    ++i;
    while (i < content.size() && is_blank(content[i])) ++i;
    if (i < content.size() && (content[i] == '"' || content[i] == '\'')) {
      const auto close = content.find(content[i], i + 1);
      return std::string(content.substr(i + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                 : close - i - 1));
    }
    std::size_t end = i;
    while (end < content.size() && !is_blank(content[end]) && content[end] != '/') ++end;
    return std::string(content.substr(i, end - i));
  }
  return {};
}

struct ParserContextDeleter {
  void operator()(htmlParserCtxtPtr context) const { htmlFreeParserCtxt(context); }
};

[[noreturn]] void not_supported(std::string_view member) {
  throw AutomationError(automation::errors::kUnknownName, "html",
                        "Object doesn't support this property or method: " + std::string(member));
}

}  // namespace

struct HtmlFragment::State {
  explicit State(xmlDocPtr d) : doc(d) {}
  ~State() { xmlFreeDoc(doc); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  xmlDocPtr doc;
  std::map<std::string, std::string> declared_by_instruction;  // lower-case prefix -> URN, first wins
};

namespace {

class LibxmlElement : public Element {
 public:
  LibxmlElement(std::shared_ptr<HtmlFragment::State> state, xmlNodePtr node)
      : state_(std::move(state)), node_(node) {}

  std::string nodeName() override {
    switch (node_->type) {
      case XML_ELEMENT_NODE: return element_name();
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE: return "#text";
      case XML_COMMENT_NODE: return "#comment";
      default: return "#" + text_of(node_->name);
    }
  }

  std::string tagName() override {
    require_element("tagName");
    return element_name();
  }

  std::string tagUrn() override {
    require_element("tagUrn");
    const std::string name = text_of(node_->name);
    const auto colon = namespace_colon(name);
    if (colon == std::string::npos) return {};
    const std::string attribute = "xmlns:" + ascii_lower(std::string_view(name).substr(0, colon));
    for (xmlNodePtr at = node_; at && at->type == XML_ELEMENT_NODE; at = at->parent)
      for (xmlAttrPtr a = at->properties; a; a = a->next)
        if (text_of(a->name) == attribute) return attribute_value(at, a);
    const auto declared = state_->declared_by_instruction.find(attribute.substr(6));
    return declared == state_->declared_by_instruction.end() ? std::string() : declared->second;
  }

  std::string innerText() override {
    require_element("innerText");
    return shown_text();
  }

  std::string OuterText() override {
    require_element("OuterText");
    return shown_text();
  }

  std::vector<ElementPtr> ChildNodes() override {
    std::vector<ElementPtr> out;
    for (xmlNodePtr child = node_->children; child; child = child->next) {
      const auto type = child->type;
      if (type == XML_ELEMENT_NODE || type == XML_TEXT_NODE || type == XML_CDATA_SECTION_NODE ||
          type == XML_COMMENT_NODE)
        out.push_back(std::make_shared<LibxmlElement>(state_, child));
    }
    return out;
  }

  std::vector<ElementPtr> Children() override {
    std::vector<ElementPtr> out;
    for (xmlNodePtr child = node_->children; child; child = child->next)
      if (child->type == XML_ELEMENT_NODE) out.push_back(std::make_shared<LibxmlElement>(state_, child));
    return out;
  }

 private:
  void require_element(std::string_view member) const {
    if (node_->type != XML_ELEMENT_NODE) not_supported(member);
  }

  std::string element_name() const {
    std::string name = text_of(node_->name);
    const auto colon = namespace_colon(name);
    if (colon != std::string::npos) return name.substr(colon + 1);
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
  }

  static std::string attribute_value(xmlNodePtr element, xmlAttrPtr attribute) {
    xmlChar* value = xmlNodeListGetString(element->doc, attribute->children, 1);
    std::string out = text_of(value);
    xmlFree(value);
    return out;
  }

  std::string shown_text() const {
    std::string out;
    bool pending_space = false;
    const auto append = [&](const xmlChar* content) {
      for (const char* c = reinterpret_cast<const char*>(content); c && *c; ++c) {
        if (is_blank(*c)) {
          pending_space = true;
          continue;
        }
        if (pending_space && !out.empty()) out += ' ';
        pending_space = false;
        out += *c;
      }
    };
    for (xmlNodePtr at = node_->children; at;) {
      bool enter = true;
      if (at->type == XML_TEXT_NODE || at->type == XML_CDATA_SECTION_NODE) {
        append(at->content);
      } else if (at->type == XML_ELEMENT_NODE) {
        const std::string name = ascii_lower(text_of(at->name));
        enter = name != "script" && name != "style";
      }
      at = next_in_subtree(at, node_, enter);
    }
    return out;
  }

  std::shared_ptr<HtmlFragment::State> state_;
  xmlNodePtr node_;
};

void init_libxml_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Gives the placeholders their names back and notes the namespaces declared by instructions.
void restore_names(HtmlFragment::State& state) {
  const xmlNode* root = reinterpret_cast<xmlNodePtr>(state.doc);
  for (xmlNodePtr at = state.doc->children; at; at = next_in_subtree(at, root)) {
    if (at->type == XML_PI_NODE && ascii_lower(text_of(at->name)) == "xml:namespace") {
      const std::string content = text_of(at->content);
      const std::string prefix = pseudo_attribute(content, "prefix");
      if (!prefix.empty()) state.declared_by_instruction.try_emplace(ascii_lower(prefix), pseudo_attribute(content, "ns"));
    }
    if (at->type != XML_ELEMENT_NODE || !text_of(at->name).starts_with(kPlaceholderPrefix)) continue;
    const std::string attribute(kNameAttribute);
    xmlChar* name = xmlGetProp(at, xml_chars(attribute.c_str()));
    if (!name) continue;
    xmlNodeSetName(at, name);
    xmlFree(name);
    xmlUnsetProp(at, xml_chars(attribute.c_str()));
  }
}

}  // namespace

HtmlFragment HtmlFragment::parse(std::string_view html) {
  if (html.empty()) throw AutomationError(automation::errors::kInvalidArgument, "html", "the HTML text is empty");
  constexpr auto kLargest = static_cast<std::size_t>(INT_MAX);
  const std::string marked = html.size() > kLargest ? std::string() : mark_namespaced_tags(html);
  if (html.size() > kLargest || marked.size() > kLargest)
    throw AutomationError(automation::errors::kInvalidArgument, "html", "the HTML text is too large to parse");
  init_libxml_once();
  std::unique_ptr<htmlParserCtxt, ParserContextDeleter> context(htmlNewParserCtxt());
  if (!context) throw std::bad_alloc();
  htmlDocPtr doc =
      htmlCtxtReadMemory(context.get(), marked.data(), static_cast<int>(marked.size()), nullptr, "UTF-8", kParseOptions);
  // A parser limit (nesting depth, text length) halts the parser and leaves the tree cut short.
  if (!doc || context->disableSAX) {
    xmlFreeDoc(doc);
    const xmlError* error = xmlCtxtGetLastError(context.get());
    std::string message = error && error->message ? error->message : "the HTML text could not be parsed";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    throw AutomationError(automation::errors::kFail, "html", message);
  }
  auto state = std::make_shared<State>(doc);
  restore_names(*state);
  return HtmlFragment(std::move(state));
}

ElementPtr HtmlFragment::first_element() const {
  const xmlNode* root = reinterpret_cast<xmlNodePtr>(state_->doc);
  for (xmlNodePtr at = state_->doc->children; at; at = next_in_subtree(at, root))
    if (at->type == XML_ELEMENT_NODE) return std::make_shared<LibxmlElement>(state_, at);
  return nullptr;
}

ElementPtr HtmlFragment::element_by_id(std::string_view id) const {
  const xmlNode* root = reinterpret_cast<xmlNodePtr>(state_->doc);
  for (xmlNodePtr at = state_->doc->children; at; at = next_in_subtree(at, root)) {
    if (at->type != XML_ELEMENT_NODE) continue;
    xmlChar* value = xmlGetProp(at, xml_chars("id"));
    const bool found = value && text_of(value) == id;
    xmlFree(value);
    if (found) return std::make_shared<LibxmlElement>(state_, at);
  }
  return nullptr;
}

}  // namespace dovetrace::hosts::html

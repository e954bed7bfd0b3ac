/*
 * Holds the dispatch tables of the two automation wrappers, each built once on first use. The list
 * has length and item, and item is also registered under dispatch id 0. The node has nodeName,
 * text and xml, all read from the wrapped XML node. NodeListObject accepts calls by name or by
 * dispatch id, while NodeObject accepts them only by name.
 */
#include "server/node_list_object.h"

namespace dovetrace::server {

namespace {

using automation::CallKind;
using automation::DispatchTable;
using automation::Variant;

const DispatchTable<NodeListObject>& list_members() {
  static const auto table = [] {
    DispatchTable<NodeListObject> t;
    t.property("length", [](NodeListObject& self, std::span<Variant> args) {
      automation::expect_args(args, 0, "length");
      // The length is narrowed to a 32-bit integer for the automation variant.
      return Variant(static_cast<std::int32_t>(self.nodes().length()));
    });
    t.method(
        "item",
        [](NodeListObject& self, std::span<Variant> args) {
          automation::expect_args(args, 1, "item");
          auto index = args[0].to_int32();
          // A negative index is handled like one past the end: the result is an empty reference,
          // not an error.
          auto node = index < 0 ? std::nullopt : self.nodes().item(static_cast<std::size_t>(index));
          // Past the end there is no node: an empty reference, as a DOM node list gives.
          return node ? Variant(std::make_shared<NodeObject>(*node)) : Variant();
        },
        automation::DispId{0});
    return t;
  }();
  return table;
}

const DispatchTable<NodeObject>& node_members() {
  static const auto table = [] {
    DispatchTable<NodeObject> t;
    t.property("nodeName", [](NodeObject& self, std::span<Variant> args) {
      automation::expect_args(args, 0, "nodeName");
      return Variant(self.node().name());
    });
    t.property("text", [](NodeObject& self, std::span<Variant> args) {
      automation::expect_args(args, 0, "text");
      return Variant(self.node().text());
    });
    t.property("xml", [](NodeObject& self, std::span<Variant> args) {
      automation::expect_args(args, 0, "xml");
      return Variant(self.node().xml());
    });
    return t;
  }();
  return table;
}

}  // namespace

Variant NodeListObject::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  return list_members().invoke(*this, member, kind, args);
}

// Calls by id are resolved through the same table as calls by name, where item holds id 0.
Variant NodeListObject::invoke(automation::DispId id, CallKind kind, std::span<Variant> args) {
  return list_members().invoke(*this, id, kind, args);
}

Variant NodeObject::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  return node_members().invoke(*this, member, kind, args);
}

}  // namespace dovetrace::server

#pragma once

#include "platform/automation/object.h"
#include "platform/xml/xml.h"

namespace dovetrace::server {

// How a node list crosses an automation call (ContactServer's argument and result): `length`,
// `item`(index from 0, also dispatch id 0) giving a node object with `nodeName`, `text` and `xml`.
class NodeListObject : public automation::Object {
 public:
  explicit NodeListObject(xml::NodeList nodes) : nodes_(std::move(nodes)) {}

  [[nodiscard]] const xml::NodeList& nodes() const { return nodes_; }

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  automation::Variant invoke(automation::DispId id, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  xml::NodeList nodes_;
};

class NodeObject : public automation::Object {
 public:
  explicit NodeObject(xml::Node node) : node_(std::move(node)) {}

  [[nodiscard]] const xml::Node& node() const { return node_; }

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  xml::Node node_;
};

}  // namespace dovetrace::server

#pragma once
// Builds record trees for the section parsers' tests, so that those tests need no
// XML reader: El("schedule", {{"program", "EP1"}}, El("part", {{"number", "1"}})).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "listings/xml_record.h"

namespace record_builder {

using NodePtr = std::unique_ptr<CXmlNode>;
using Attrs = std::vector<std::pair<std::string, std::string>>;

inline NodePtr Leaf(CXmlNode::Kind kind, std::string value) {
  auto node = std::make_unique<CXmlNode>();
  node->m_kind = kind;
  node->m_value = std::move(value);
  return node;
}
inline NodePtr Text(std::string value) { return Leaf(CXmlNode::Kind::kText, std::move(value)); }
inline NodePtr Comment(std::string value) {
  return Leaf(CXmlNode::Kind::kComment, std::move(value));
}

// The non-null nodes, in order: a null node stands for a child a test case leaves out.
template <typename... Kids>
std::vector<NodePtr> Nodes(Kids&&... kids) {
  std::vector<NodePtr> nodes;
  (
      [&](NodePtr&& kid) {
        if (kid) nodes.push_back(std::move(kid));
      }(std::forward<Kids>(kids)),
      ...);
  return nodes;
}

inline NodePtr ElementOf(std::string name, Attrs attrs, std::vector<NodePtr> kids) {
  auto node = std::make_unique<CXmlNode>();
  node->m_name = std::move(name);
  node->m_attributes = std::move(attrs);
  node->m_children = std::move(kids);
  return node;
}

template <typename... Kids>
NodePtr El(std::string name, Attrs attrs, Kids&&... kids) {
  return ElementOf(std::move(name), std::move(attrs), Nodes(std::forward<Kids>(kids)...));
}

// An element whose only child is one text node: <name>text</name>.
inline NodePtr TextEl(std::string name, std::string text) {
  return El(std::move(name), {}, Text(std::move(text)));
}

// A text element when text is given, no element (null) otherwise.
inline NodePtr TextElIf(std::string name, const char* text) {
  return text ? TextEl(std::move(name), text) : nullptr;
}

// The attributes whose values are given, in order.
inline Attrs AttrsIf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  Attrs attrs;
  for (const auto& [name, value] : pairs) {
    if (value) attrs.emplace_back(name, value);
  }
  return attrs;
}

inline CXmlNodeListSection SectionOf(std::string name, std::vector<NodePtr> kids) {
  CXmlNode element;
  element.m_name = std::move(name);
  return CXmlNodeListSection(std::move(element), std::move(kids));
}

template <typename... Kids>
CXmlNodeListSection Section(std::string name, Kids&&... kids) {
  return SectionOf(std::move(name), Nodes(std::forward<Kids>(kids)...));
}

}  // namespace record_builder

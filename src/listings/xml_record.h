#pragma once
// The listings document as the section parsers see it: one record at a time, each
// a small tree of nodes read the way a DOM is read (kinds, names, attributes, "the
// value of the first child node"). No record outlives its turn.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CXmlNode {
 public:
  enum class Kind { kElement, kText, kCData, kComment, kProcessingInstruction };

  Kind m_kind = Kind::kElement;
  // The element's qualified name as written in the document; for a processing
  // instruction its target; empty for other kinds.
  std::string m_name;
  // The node value of a text, CDATA, comment or processing-instruction node (UTF-8);
  // empty for an element (whose DOM node value is null).
  std::string m_value;
  std::vector<std::pair<std::string, std::string>> m_attributes;  // document order
  std::vector<std::unique_ptr<CXmlNode>> m_children;

  CXmlNode() = default;
  CXmlNode(CXmlNode&&) = default;
  CXmlNode& operator=(CXmlNode&&) = default;
  // Frees the descendants without recursion, so that a record nested thousands
  // of levels deep cannot exhaust the stack.
  ~CXmlNode() {
    std::vector<std::unique_ptr<CXmlNode>> pending = std::move(m_children);
    while (!pending.empty()) {
      std::unique_ptr<CXmlNode> node = std::move(pending.back());
      pending.pop_back();
      for (auto& child : node->m_children) pending.push_back(std::move(child));
      node->m_children.clear();
    }
  }

  bool IsElement() const { return m_kind == Kind::kElement; }
  bool IsElement(std::string_view name) const { return IsElement() && m_name == name; }
  // The value of the attribute of that name, or nullptr when there is none.
  const std::string* Attribute(std::string_view name) const {
    for (const auto& a : m_attributes) {
      if (a.first == name) return &a.second;
    }
    return nullptr;
  }
  // The value of the first child node into *value; false (and *value unchanged)
  // when the node has no child. A first child that is an element has an empty value.
  bool FirstChildValue(std::string* value) const {
    if (m_children.empty()) return false;
    *value = m_children.front()->m_value;
    return true;
  }
};

// The child nodes of one section element of the listings document, pulled one at
// a time in document order, each with its whole subtree.
class CXmlSection {
 public:
  virtual ~CXmlSection() = default;
  // The section element itself: name and attributes, no children.
  virtual const CXmlNode& Element() const = 0;
  // The next child node of the section (of any kind) into *child; false at the end
  // of the section.
  virtual bool Next(std::unique_ptr<CXmlNode>* child) = 0;
};

// A section over records already in memory: for tests and small documents.
class CXmlNodeListSection : public CXmlSection {
 public:
  CXmlNodeListSection(CXmlNode element, std::vector<std::unique_ptr<CXmlNode>> children)
      : m_element(std::move(element)), m_children(std::move(children)) {}
  const CXmlNode& Element() const override { return m_element; }
  bool Next(std::unique_ptr<CXmlNode>* child) override {
    if (m_next >= m_children.size()) return false;
    *child = std::move(m_children[m_next++]);
    return true;
  }

 private:
  CXmlNode m_element;
  std::vector<std::unique_ptr<CXmlNode>> m_children;
  size_t m_next = 0;
};

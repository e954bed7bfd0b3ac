/*
 * Records each smart-tag commit in call order for tests to compare. Each Commit holds the tag's
 * URN and span, which site method was called, and the property bag's count and contents as they
 * stood at the commit.
 */
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/hosts/smart_tag_site.h"

namespace dovetrace::hosts::memory {

struct Commit {
  std::string urn;
  std::int64_t start = 0;
  std::int64_t length = 0;
  int site_version = 1;  // 1: CommitSmartTag, 2: CommitSmartTag2
  std::int32_t properties = 0;
  std::map<std::string, std::string> values{};  // what the property bag held
  friend bool operator==(const Commit&, const Commit&) = default;
  // Prints only URN, span and site version for failure messages; properties and values are
  // compared but not printed.
  friend std::ostream& operator<<(std::ostream& out, const Commit& c) {
    return out << c.urn << " @" << c.start << "+" << c.length << " (site " << c.site_version << ")";
  }
};

// A recognizer site of both versions that records every commit in order.
class RecordingSite : public RecognizerSite, public RecognizerSite2 {
 public:
  PropertyBagPtr GetNewPropertyBag() override { return std::make_shared<PropertyBag>(); }
  void CommitSmartTag(const std::string& urn, std::int64_t start, std::int64_t length, PropertyBagPtr bag) override {
    // A null bag is recorded as zero properties and no values.
    commits_.push_back({urn, start, length, 1, bag ? bag->Count() : 0, bag ? bag->values() : Values{}});
  }
  void CommitSmartTag2(const std::string& urn, std::int64_t start, std::int64_t length, PropertyBagPtr bag) override {
    commits_.push_back({urn, start, length, 2, bag ? bag->Count() : 0, bag ? bag->values() : Values{}});
  }
  [[nodiscard]] const std::vector<Commit>& commits() const { return commits_; }
  void clear() { commits_.clear(); }

 private:
  using Values = std::map<std::string, std::string>;
  std::vector<Commit> commits_;
};

}  // namespace dovetrace::hosts::memory

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace dovetrace::hosts {

// The property bag handed out by a recognizer site; committed with each tag.
class PropertyBag {
 public:
  void Write(const std::string& key, const std::string& value) { values_[key] = value; }
  [[nodiscard]] std::int32_t Count() const { return static_cast<std::int32_t>(values_.size()); }
  [[nodiscard]] const std::map<std::string, std::string>& values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};
using PropertyBagPtr = std::shared_ptr<PropertyBag>;

// The site through which a recognizer commits tags. Start is 1-based; start and length count
// UTF-16 code units of the text the recognizer was given.
class RecognizerSite {
 public:
  virtual ~RecognizerSite() = default;
  virtual PropertyBagPtr GetNewPropertyBag() = 0;
  virtual void CommitSmartTag(const std::string& urn, std::int64_t start, std::int64_t length, PropertyBagPtr bag) = 0;
};

class RecognizerSite2 {
 public:
  virtual ~RecognizerSite2() = default;
  virtual PropertyBagPtr GetNewPropertyBag() = 0;
  virtual void CommitSmartTag2(const std::string& urn, std::int64_t start, std::int64_t length, PropertyBagPtr bag) = 0;
};

}  // namespace dovetrace::hosts

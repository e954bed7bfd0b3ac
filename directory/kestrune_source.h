#pragma once

#include <string>

#include "directory/source.h"
#include "directory/sources.h"

namespace dovetrace::directory {

// "kestrune+http://HOST:PORT": a kestrune serve (on SQLite or PostgreSQL) over its XML interface,
// contacts as people and companies as businesses. Its criteria compare whole columns, so each search
// sends what the rules can state that way (last name, city, state, postal code, a North American
// number in kestrune's 206-555-0142 form, the business name, each as sent and with capitals) and
// the rules narrow the rows. A search that names nothing kestrune can compare (a street alone, seven
// digits, a number of another country) is not sent: it would fetch the whole table.
class KestruneSource : public Source {
 public:
  KestruneSource(std::string text, const SourceOptions& options);

  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] std::vector<Listing> find(const ListingFilter& filter, std::size_t limit) const override;

 private:
  std::string name_;
  std::string base_;  // "http://HOST:PORT"
  SourceOptions options_;
};

}  // namespace dovetrace::directory

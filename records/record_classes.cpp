/*
 * Registers the four record classes with the process-wide class registry, each under its prog id
 * and class id. The registered factory makes a fresh shared object on every create call.
 */
#include "records/record_classes.h"

#include <memory>
#include <string>

#include "platform/automation/class_registry.h"
#include "records/collections.h"

namespace dovetrace::records {
namespace {

// The factory lambda captures nothing and default-constructs a new T on each call, which is why
// two creations never return the same object.
template <class T>
void add_class(std::string_view prog_id, std::string_view class_id) {
  automation::ClassRegistry::instance().add(
      {std::string(prog_id), std::string(class_id), [] { return std::make_shared<T>(); }});
}

}  // namespace

void register_record_classes() {
  add_class<Contact>(kContactProgId, kContactClassId);
  add_class<Company>(kCompanyProgId, kCompanyClassId);
  add_class<Contacts>(kContactsProgId, kContactsClassId);
  add_class<Companies>(kCompaniesProgId, kCompaniesClassId);
}

}  // namespace dovetrace::records

#include "smarttag/tag_types.h"

#include "platform/automation/error.h"
#include "platform/automation/variant.h"
#include "service/settings/settings.h"

namespace dovetrace::smarttag {

bool is_office_types_level(const std::string& menu_level) {
  try {
    return automation::Variant(menu_level).to_double() == 1.0;
  } catch (const automation::AutomationError&) {
    return true;  // an empty value or a word counts as 1
  }
}

bool office_types_mode_from_settings() {
  try {
    return is_office_types_level(settings::GetSetting(settings::kApplication, kMenuLevelSection, kMenuLevelKey, "1"));
  } catch (const std::exception&) {
    return true;  // an unreadable setting counts as 1
  }
}

}  // namespace dovetrace::smarttag

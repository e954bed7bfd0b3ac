#include "smarttag/verb_execution.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/text/replace.h"
#include "platform/automation/error.h"
#include "platform/automation/resume_next.h"
#include "platform/hosts/browser.h"
#include "platform/hosts/word.h"
#include "platform/text/text_units.h"
#include "platform/time/clock.h"
#include "platform/ui/ui.h"
#include "service/directory_client/search_arguments.h"
#include "service/directory_client/search_settings.h"
#include "service/map/map_request.h"
#include "service/settings/settings.h"
#include "smarttag/tag_reading.h"
#include "smarttag/verb_steps_p.h"
#include "smarttag/verbs.h"

namespace dovetrace::smarttag {
namespace {

using automation::run_step;
using hosts::browser::BrowserPtr;

constexpr std::string_view kClickThroughKey = "ClickThroNum";
constexpr std::string_view kNoMapMessage = "No Map Information Retrieved.";
// The insert-map verb waits this long for the map page; the viewer's look-up waits less.
constexpr std::chrono::seconds kMapPageWait{60};

// A step that needs an object fails when there is none, and is skipped like any failing step.
template <class T>
T& use(const std::shared_ptr<T>& object, std::string_view what) {
  if (!object) throw automation::AutomationError(automation::errors::kFail, "Tagwell", "No " + std::string(what));
  return *object;
}

hosts::browser::Browser& use(const BrowserPtr& browser) { return use(browser, "browser object"); }



std::string without(std::string_view text, char removed) { return text::replace_all(text, {&removed, 1}, ""); }

// A decimal number: sign, digits with an optional fraction, an optional exponent. What strtod
// also reads (hexadecimal "0x10", "inf", "nan") is no number to the counter.
bool is_decimal_number(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// The stored counter as a whole number, as the runtime converts text to a number for arithmetic:
// blanks around it allowed, a fraction rounded half to even; nothing when the text is no number.
std::optional<long long> counter_value(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const std::string number = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (!is_decimal_number(number)) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !std::isfinite(value) || std::fabs(value) > 1e15) return std::nullopt;
  return static_cast<long long>(std::nearbyint(value));
}

// Where the partner's pages are, without a closing slash: the page paths bring their own.
std::string partner_site() {
  std::string site = verb_steps::setting(kVerbSettingsSection, kPartnerSiteKey, kDefaultPartnerSite);
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}

// The map request's values for the display-map verb: street with "+" for spaces, postal code with
// neither spaces nor plus signs.
map::MapQuery display_map_query(const TagTerms& terms) {
  return {text::replace_all(terms.Street, " ", "+"), text::replace_all(terms.City, " ", "%20"),
          text::replace_all(text::upper_case_latin1(terms.State), " ", "+"), without(without(terms.PostalCode, ' '), '+'),
          terms.Country};
}

// The insert-map verb's: street with "%20" for spaces, postal code without plus signs but with its spaces.
map::MapQuery insert_map_query(const TagTerms& terms) {
  return {text::replace_all(terms.Street, " ", "%20"), text::replace_all(terms.City, " ", "%20"),
          text::replace_all(text::upper_case_latin1(terms.State), " ", "+"), without(terms.PostalCode, '+'), terms.Country};
}

bool status_says_done(std::string status) {
  status.resize(std::min<std::size_t>(status.size(), 4));
  std::transform(status.begin(), status.end(), status.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return status == "done";
}

// One verb call, from the first setting it reads to the browser it releases.
class VerbRun {
 public:
  explicit VerbRun(const VerbCall& call) : call_(call) {}

  void run() {
    run_step([&] { record_count_ = directory_client::read_record_count(); });
    // A new browser object each call; asking for one the user already has open is not worth it.
    run_step([&] { browser_ = hosts::browser::current().CreateBrowser(); });
    const VerbInfo* verb = find_verb(call_.verb_id);
    if (!verb) return;
    if (!read_tag(*verb)) return;
    run_verb();
  }

 private:
  // Reads the tag's search terms; false when the user cancelled the search dialog.
  bool read_tag(const VerbInfo& verb) {
    // The About verbs (the ones whose caption depends on the caller) need nothing from the tag.
    const bool about = verb.caption.empty();
    if (about) return true;
    switch (verb.kind) {
      case TagKind::Person:
        if (!ask_for_state("Dovetrace - Contact Info")) return false;
        ReadPersonTag(call_.application_name, call_.target, call_.text, call_.entry_point, terms_);
        return true;
      case TagKind::Company:
        if (!ask_for_state("Dovetrace - Business Info")) return false;
        ReadCompanyTag(call_.application_name, call_.target, terms_);
        return true;
      case TagKind::Phone:
        ReadPhoneTag(call_.application_name, call_.target, terms_);
        if (!call_.e164.empty()) ReadE164Number(call_.e164, terms_);
        return true;
      case TagKind::Address:
        ReadAddressTag(call_.application_name, call_.target, call_.text, call_.entry_point, terms_);
        if (call_.verb_id >= 4 && call_.verb_id <= 7) split_street();
        return true;
    }
    return true;
  }

  static bool ask_for_state(std::string_view caption) {
    SearchDialogValues& values = search_dialog_values();
    values.gSearchState.clear();
    values.gSearchCancelled = false;
    run_step([&] { search_dialog().show(std::string(caption)); });
    return !values.gSearchCancelled;
  }

  // The reverse and neighbour verbs search by house number and street, and send spaces as "+".
  void split_street() {
    auto [house_number, street] = directory_client::split_street_text(terms_.Street);
    house_number_ = std::move(house_number);
    terms_.Street = directory_client::with_plus_signs(street);
    terms_.PostalCode = directory_client::with_plus_signs(terms_.PostalCode);
  }

  void run_verb() {
    const std::string& state = search_dialog_values().gSearchState;
    const std::string& city_or_postal_code = terms_.PostalCode.empty() ? terms_.City : terms_.PostalCode;
    switch (call_.verb_id) {
      case 1:
        return display(partner_site() +
                       "/10142/search/Find_Person?firstname_begins_with=1&name_begins_with=0&firstname=" +
                       terms_.GivenName + "&name=" + terms_.Surname + "&city_zip=&state_id=" + state);
      case 4:
        display(partner_site() + "/10142/search/Reverse_Address?housenumber=" + house_number_ +
                "&street=" + terms_.Street + "&city_zip=" + city_or_postal_code + "&state_id=" + terms_.State);
        return verb_steps::reset_pointers();
      case 6:
        display(partner_site() + "/10142/search/Reverse_Address?housenumber=&street=" + terms_.Street +
                "&city_zip=" + city_or_postal_code + "&state_id=" + terms_.State);
        return verb_steps::reset_pointers();
      case 8: return display_map();
      case 9: return insert_map();
      case 11:
        return display(partner_site() + "/10142/search/Reverse_Phone?npa=" + terms_.AreaCode +
                       "&phone=" + terms_.LocalNumber);
      case 14:
        return display(partner_site() +
                       "/10142/search/Find_Business?firstname_begins_with=1&name_begins_with=0&firstname=&name=" +
                       terms_.BusinessName + "&city_zip=&state_id=" + state);
      case 2:
      case 12:
      case 15: run_insert(); return;
      case 5:
      case 7:
        // Address verbs put the pointers back, unless the answer's status message ended them.
        if (!run_insert()) verb_steps::reset_pointers();
        return;
      default: return about();
    }
  }

  bool run_insert() {
    return verb_steps::run_insert_verb(
        {.verb_id = call_.verb_id, .terms = terms_, .house_number = house_number_, .record_count = record_count_,
         .text = call_.text});
  }

  // A partner page in the browser the user sees; each one counts as a click through.
  void display(const std::string& address) {
    run_step([&] { use(browser_).Navigate2(address); });
    run_step([&] { use(browser_).Visible(true); });
    verb_steps::raise_click_through_count();
    run_step([&] { use(browser_).BringToFront(); });
  }

  void about() {
    const std::string home_page = verb_steps::setting(kVerbSettingsSection, kProductHomePageKey, kDefaultProductHomePage);
    run_step([&] { use(browser_).Navigate2(home_page); });
    run_step([&] { use(browser_).Visible(true); });
    run_step([&] { use(browser_).BringToFront(); });
  }

  std::string map_request(const map::MapQuery& query) {
    std::string request;
    run_step([&] { request = map::MapRequestAddress(map::map_service_base(), query); });
    return request;
  }

  void display_map() {
    display(map_request(display_map_query(terms_)));
    verb_steps::reset_pointers();
  }

  // Loads the map page out of sight, cuts the picture's address out of it and inserts the picture
  // at the word processor's selection.
  void insert_map() {
    run_step([] { ui::current().set_mouse_pointer(ui::MousePointer::Hourglass); });
    run_step([] { verb_steps::word_application()->SetSystemCursor(hosts::word::Cursor::Wait); });
    const std::string request = map_request(insert_map_query(terms_));
    run_step([&] { use(browser_).Navigate2(request); });
    verb_steps::raise_click_through_count();
    const bool finished = time::wait_until(
        [&] {
          bool done = false;
          run_step([&] { done = status_says_done(use(browser_).StatusText()); });
          return done;
        },
        kMapPageWait);
    if (finished) {
      std::string picture;
      run_step([&] { picture = map::CutMapPictureAddress(use(browser_).BodyInnerHTML(), map::map_picture_prefix()); });
      if (!picture.empty()) {
        run_step([&] { use(verb_steps::word_selection()->InlineShapes(), "inline shapes").AddPicture(picture, false, true); });
        run_step([] { verb_steps::word_selection()->TypeParagraph(); });
      } else {
        verb_steps::show_message(kNoMapMessage);
      }
    } else {
      verb_steps::show_message(kNoMapMessage);
    }
    browser_.reset();
    verb_steps::reset_pointers();
  }

  const VerbCall& call_;
  std::int16_t record_count_ = 0;
  BrowserPtr browser_;
  TagTerms terms_;
  std::string house_number_;
};

}  // namespace

namespace verb_steps {

hosts::word::ApplicationPtr word_application() {
  hosts::word::ApplicationPtr application = hosts::word::global_application();
  use(application, "word processor");
  return application;
}

hosts::word::SelectionPtr word_selection() {
  hosts::word::SelectionPtr selection = word_application()->Selection();
  use(selection, "selection");
  return selection;
}

void show_message(std::string_view text) {
  run_step([&] { ui::current().message_box(text, kVerbMessageTitle, ui::Icon::Information, ui::Buttons::Ok); });
}

void reset_pointers() {
  automation::resume_next([] { ui::current().set_mouse_pointer(ui::MousePointer::Default); },
                          [] { word_application()->SetSystemCursor(hosts::word::Cursor::Normal); });
}

void raise_click_through_count() {
  run_step([] {
    const auto count = counter_value(
        settings::GetSetting(settings::kApplication, directory_client::kSection, kClickThroughKey, "0"));
    if (count)
      settings::SaveSetting(settings::kApplication, directory_client::kSection, kClickThroughKey,
                            std::to_string(*count + 1));
  });
}

std::string setting(std::string_view section, std::string_view key, std::string_view default_value) {
  std::string value(default_value);
  run_step([&] { value = settings::GetSetting(settings::kApplication, section, key, default_value); });
  return value;
}

}  // namespace verb_steps

void ExecuteVerb(const VerbCall& call) {
  // Each step guards itself; this one keeps anything unforeseen from reaching the host.
  run_step([&] { VerbRun(call).run(); });
}

automation::Variant VerbTargetObject::invoke(std::string_view member, automation::CallKind,
                                             std::span<automation::Variant>) {
  throw automation::AutomationError(automation::errors::kUnknownName, "Tagwell",
                                    "Unknown name: " + std::string(member));
}

}  // namespace dovetrace::smarttag

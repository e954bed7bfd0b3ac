// The insert verbs: one search of the directory web service, then the one record it finds typed
// into the word processor, several handed to the viewer, or a message saying why there is nothing.
#include <memory>
#include <optional>
#include <vector>

#include "platform/automation/class_registry.h"
#include "platform/automation/error.h"
#include "platform/automation/resume_next.h"
#include "records/collections.h"
#include "records/text_rules.h"
#include "service/directory_client/directory_web_service.h"
#include "service/directory_client/search_arguments.h"
#include "service/directory_client/search_settings.h"
#include "service/results/listings.h"
#include "service/results/status.h"
#include "smarttag/verb_steps_p.h"
#include "viewer/viewer_types.h"

namespace dovetrace::smarttag::verb_steps {
namespace {

using automation::ObjectPtr;
using automation::run_step;
using automation::Variant;
using results::Status;
using viewer::LookupType;
using viewer::SearchType;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kRefineResidential = "Please provide more parameters to refine your Residential Search";
constexpr std::string_view kRefineBusiness = "Please provide more parameters to refine your Business Search";
constexpr std::string_view kViewerCaption = "Contact Info From Bluemarrow";

// The viewer's search panel, opened when a search was too broad.
struct FollowUp {
  SearchType type;
  std::string name;
  std::string caption;
};

// What the insert verbs say and do differently from one another.
struct InsertVerbTexts {
  LookupType lookup;
  std::string no_listings;
  std::string too_many;
  std::string no_information;
  std::optional<FollowUp> follow_up;
};

InsertVerbTexts texts_of(const InsertSearch& search) {
  const std::string& text = search.text;
  const std::string no_listings = "Sorry. No listings for " + text + " were found.";
  const std::string too_many = "Sorry. Your search for " + text + " has resulted in too many listings." + std::string(kCrLf);
  const std::string residential(kRefineResidential);
  switch (search.verb_id) {
    case 2:
      return {LookupType::ResidentialLookup, no_listings, too_many + "Please try refining your search.",
              "No Contact Information Retrieved.",
              FollowUp{SearchType::SearchResidential, search.terms.GivenName + " " + search.terms.Surname, residential}};
    case 5:
      return {LookupType::AddressLookup, "Sorry. No listings were found for the address:" + std::string(kCrLf) + text,
              "Sorry. Your search for the address:" + std::string(kCrLf) + text + std::string(kCrLf) +
                  " has resulted in too many listings." + std::string(kCrLf) + "Please try specifying a state/province.",
              "No Address Reverse Lookup Information Retrieved.", std::nullopt};
    case 7:
      return {LookupType::NeighborsLookup, no_listings, too_many + "Please try specifying a state/province.",
              "No Neighbor Information Retrieved.", FollowUp{SearchType::SearchResidential, "", residential}};
    case 12:
      return {LookupType::PhoneLookup, no_listings, too_many + "Please try specifying an area code.",
              "No Residential Information Retrieved.", FollowUp{SearchType::SearchResidential, "", residential}};
    default:
      return {LookupType::BusinessLookup, no_listings, too_many + "Please try specifying an area code.",
              "No Residential Information Retrieved.",
              FollowUp{SearchType::SearchBusiness, text, std::string(kRefineBusiness)}};
  }
}

automation::Object& use(const ObjectPtr& object) {
  if (!object) throw automation::AutomationError(automation::errors::kFail, "Tagwell", "No object");
  return *object;
}

std::string without_plus_signs(std::string text) {
  std::erase(text, '+');
  return text;
}

// The city with "+" for its spaces, or when there is no city the postal code without plus signs.
std::string city_or_postal_code(const TagTerms& terms) {
  return terms.City.empty() ? without_plus_signs(terms.PostalCode) : directory_client::with_plus_signs(terms.City);
}

// The operation and its arguments for the verb, the click-through count last.
std::pair<std::string_view, std::vector<Variant>> service_request(const InsertSearch& search, std::int16_t count) {
  const TagTerms& t = search.terms;
  const std::string& state = search_dialog_values().gSearchState;
  switch (search.verb_id) {
    case 2: return {"wsm_SearchByName", {t.GivenName, "B", t.Surname, "EQ", "", "", "", state, count}};
    case 5: return {"wsm_SearchByAddress", {search.house_number, t.Street, city_or_postal_code(t), t.State, count}};
    case 7:
      return {"wsm_SearchByNeighborhood",
              {std::to_string(search.record_count), search.house_number, t.Street, city_or_postal_code(t), t.State,
               count}};
    case 12: return {"wsm_SearchByPhone", {records::TranslateChars(t.PhoneDigits, " ()-", ""), count}};
    default: return {"wsm_SearchByBusiness", {t.BusinessName, "", state, count}};
  }
}

// The service's answer text; "" when the call could not be made or failed.
std::string ask_service(const InsertSearch& search) {
  std::optional<std::int16_t> count = 0;
  run_step([&] { count = directory_client::read_click_through_count(); });
  // A counter past the 16-bit argument cannot be sent, so there is no call at all.
  if (!count) return {};
  std::string answer;
  ObjectPtr client;
  run_step([&] {
    client = automation::ClassRegistry::instance().create(directory_client::kDovetraceWebService2.class_id);
  });
  run_step([&] {
    auto [operation, arguments] = service_request(search, *count);
    answer = use(client).call(operation, std::move(arguments)).to_string();
  });
  return answer;
}

// Creates the viewer for one call; nothing when it is not installed.
ObjectPtr create_viewer() {
  ObjectPtr viewer;
  run_step([&] { viewer = automation::ClassRegistry::instance().create(viewer::kViewerClassId); });
  return viewer;
}

void open_search_panel(const FollowUp& follow_up) {
  const ObjectPtr viewer = create_viewer();
  run_step([&] {
    use(viewer).call("ShowSearch", {static_cast<std::int32_t>(follow_up.type), follow_up.name,
                                    search_dialog_values().gSearchState, follow_up.caption});
  });
}

void type_into_word(const std::string& text) {
  automation::resume_next([&] { word_selection()->TypeText(text); }, [] { word_selection()->TypeParagraph(); },
                          [] { word_selection()->TypeParagraph(); });
}

template <class Record>
void insert_record(const Record& record, const std::string& format) {
  std::string text;
  run_step([&] { text = records::FormatInsertText(record, format); });
  type_into_word(text);
}

// One record into the document, several to the viewer, none: the verb's no-information message.
void route(const InsertVerbTexts& verb, const std::shared_ptr<records::Contacts>& contacts,
           const std::shared_ptr<records::Companies>& companies) {
  const std::string format = setting("Dovetrace", "InsertFormat", records::kDefaultInsertFormat);
  if (contacts->Count() + companies->Count() >= 2) {
    const ObjectPtr viewer = create_viewer();
    run_step([&] {
      use(viewer).call("ShowMultiView", {static_cast<std::int32_t>(viewer::SelectionType::MultipleSelection),
                                         static_cast<std::int32_t>(verb.lookup), contacts, companies,
                                         std::string(kViewerCaption)});
    });
  } else if (contacts->Count() == 1) {
    insert_record(*contacts->Item(1), format);
  } else if (companies->Count() == 1) {
    insert_record(*companies->Item(1), format);
  } else {
    show_message(verb.no_information);
  }
}

}  // namespace

bool run_insert_verb(const InsertSearch& search) {
  const InsertVerbTexts verb = texts_of(search);
  const std::string answer_text = ask_service(search);
  run_step([] { directory_client::reset_click_through_count(); });

  auto contacts = std::make_shared<records::Contacts>();
  auto companies = std::make_shared<records::Companies>();
  if (const auto answer = results::LoadAnswer(answer_text)) {
    const results::StatusReading reading = results::WaitForStatus(*answer);
    // Sources of the directory that did not answer are named with what the user is told.
    const std::string notice = results::UnansweredNotice(*answer);
    const auto with_notice = [&](std::string_view message) {
      return notice.empty() ? std::string(message) : std::string(message) + "\r\n\r\n" + notice;
    };
    switch (reading.kind()) {
      case Status::Empty: show_message(results::messages::kTimedOut); break;
      case Status::Ok:
        if (!notice.empty()) show_message(notice);
        run_step([&] { results::ReadListings(*answer, *contacts, *companies); });
        break;
      case Status::Partial:
      case Status::NoneFound: show_message(with_notice(verb.no_listings)); return true;
      case Status::MultipleCities: show_message(results::messages::kMultipleCities); return true;
      case Status::TooManyListings:
        show_message(verb.too_many);
        if (verb.follow_up) open_search_panel(*verb.follow_up);
        return true;
      case Status::BadInput: show_message(results::messages::kBadInput); return true;
      case Status::InternalServerError: show_message(with_notice(results::messages::kInternalServerError)); return true;
      case Status::Denied: show_message("Access denied. No Contact Information Retrieved."); return true;
      case Status::NoCityFound:
      case Status::Other: break;  // no message of its own: the verb goes on with no records
    }
  }
  route(verb, contacts, companies);
  return false;
}

}  // namespace dovetrace::smarttag::verb_steps

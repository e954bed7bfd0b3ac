#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/hosts/companion_database.h"
#include "records/collections.h"

// The viewer's commands that hand the chosen records to programs outside it: the word processor's
// document, the address book, the companion word processor, and the partner's more-info page.
namespace dovetrace::viewer {

class ResultsTree;
class ViewerWindow;

inline constexpr std::string_view kCommandsSection = "Dovetrace";
inline constexpr std::string_view kCompanionSection = "Scrivet";
inline constexpr std::string_view kTemporaryGroup = "Dovetrace_Temporary";
inline constexpr std::string_view kMoreInfoCaption = "More Info on ";

// Plugs the commands into the window's dispatcher: "kInsert", "kAddContact", the six companion
// document keys ("kEmail" ... "kLabel") and "MoreInfo" (the detail frame's button).
void install_viewer_commands(ViewerWindow& window);

// Whether the user chose a record for a command: a ticked record node, or a highlighted one.
[[nodiscard]] bool anything_chosen(const ResultsTree& tree);

// Types the chosen records into the word processor's selection, asking first whether to close.
void insert_in_word(ViewerWindow& window);
// Adds each chosen record to the address book as a new contact, asking first whether to close.
void add_to_outlook(ViewerWindow& window);

// --- Companion documents ---------------------------------------------------------------------

// The document kinds by toolbar key ("kLetter" -> "Letter"); "" for other keys.
[[nodiscard]] std::string_view companion_kind(std::string_view key);
// Starts a companion document of `kind` for the chosen records and closes the viewer.
void create_companion_document(ViewerWindow& window, std::string_view kind);
// The companion's program folder ending in a separator, offering to install it when it is missing;
// "" when it is not available.
[[nodiscard]] std::string GetScrivetFolder(ViewerWindow* window, std::string_view kind);

// How the database is opened; tests put a database of their own here.
using CompanionOpener = std::function<std::unique_ptr<hosts::companion::Database>(const std::filesystem::path&)>;
// Writes the records into the companion's database as the members of the temporary group, in one
// transaction. Shows its own error message and returns false on failure.
bool PopulateScrivetDatabase(const std::shared_ptr<records::Contacts>& contacts,
                             const std::shared_ptr<records::Companies>& companies,
                             const CompanionOpener& open = {});

// --- More info -------------------------------------------------------------------------------

// The partner's page about a listing, for look-up types 1 to 5; "" for any other type.
[[nodiscard]] std::string more_info_address(std::int32_t lookup_type, std::string_view server,
                                            std::string_view search_id, std::string_view listing_index);
// "More Info on " and the contact's name, or the company's name (its department when the name is
// longer than 25 characters).
[[nodiscard]] std::string more_info_caption(const records::Contact& contact);
[[nodiscard]] std::string more_info_caption(const records::Company& company);
// The detail frame's more-info button: shows frmMoreInfo modally for the last clicked record.
void more_info(ViewerWindow& window);

}  // namespace dovetrace::viewer

#include "smarttag/phone_regions/region_numbers.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <stdexcept>

#include "smarttag/phone_regions/phone_plans.h"

namespace dovetrace::smarttag {
namespace {

namespace fs = std::filesystem;

// The folder of the program or library this code is linked into: the running program's own file
// for a program (whatever its first argument said), the library's for a library the office loaded.
fs::path own_folder() {
  Dl_info info{};
  link_map* object = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&own_folder), &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) &&
      object && object->l_name && object->l_name[0] == '/')
    return fs::path(object->l_name).parent_path();
  std::error_code error;
  const auto program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

const phone_plans::Table& load_plans() {
  const fs::path folder = own_folder();
  std::string why;  // what each place tried said
  for (const auto& candidate : {folder / phone_plans::kModuleFile, folder / "../lib/dovetrace" / phone_plans::kModuleFile}) {
    // Kept loaded for the rest of the process, as a library linked in would be.
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* error = ::dlerror();
      why += (why.empty() ? "" : "; ") + std::string(error ? error : candidate.c_str());
      continue;
    }
    if (const auto entry = reinterpret_cast<phone_plans::Entry>(::dlsym(module, phone_plans::kEntryPoint))) return *entry();
    why += (why.empty() ? "" : "; ") + candidate.string() + " is of another build (it lacks " + phone_plans::kEntryPoint + ")";
  }
  throw std::runtime_error("The telephone numbering plans could not be loaded: " + why);
}

// Loaded on the first question; a failed load is tried again on the next.
const phone_plans::Table& plans() {
  static const phone_plans::Table& table = load_plans();
  return table;
}

}  // namespace

struct RegionNumberFinder::State {
  std::vector<std::string> regions;
  std::vector<std::string> national_prefixes;
  std::vector<std::size_t> fewest_digits;
};

RegionNumberFinder::RegionNumberFinder(std::vector<std::string> regions) {
  const auto& plan = plans();
  auto state = std::make_unique<State>();
  for (const auto& region : regions) {
    if (!plan.is_region(region)) throw std::invalid_argument("no telephone region \"" + region + "\"");
    state->national_prefixes.push_back(plan.national_prefix(region));
    state->fewest_digits.push_back(plan.fewest_digits(region, state->national_prefixes.back().size()));
  }
  state->regions = std::move(regions);
  state_ = std::move(state);
}

RegionNumberFinder::~RegionNumberFinder() = default;
RegionNumberFinder::RegionNumberFinder(RegionNumberFinder&&) noexcept = default;
RegionNumberFinder& RegionNumberFinder::operator=(RegionNumberFinder&&) noexcept = default;

const std::vector<std::string>& RegionNumberFinder::regions() const { return state_->regions; }

std::size_t RegionNumberFinder::fewest_digits(std::size_t region) const { return state_->fewest_digits.at(region); }

void RegionNumberFinder::find(std::string_view text, std::size_t region, std::vector<RegionNumber>& out) const {
  plans().find(text, state_->regions.at(region), state_->national_prefixes.at(region), out);
}

bool is_phone_region(std::string_view code) { return plans().is_region(code); }

std::vector<ExampleNumber> example_numbers(std::string_view region) { return plans().example_numbers(region); }

}  // namespace dovetrace::smarttag

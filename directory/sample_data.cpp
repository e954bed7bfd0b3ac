/*
 * Builds the invented listings of a sample directory from one seeded engine. A fixed set of people
 * and businesses that demos look up by name comes first, then generated people and businesses in
 * the listed US and Canadian cities. Generator owns one Draw, the business count and the
 * per-area-code phone counters that every generated listing is made from. Street, zip and phone
 * all derive from the chosen City. A business may get a department tree whose members copy its
 * address but each take their own phone.
 */
#include "directory/sample_data.h"

#include <fmt/format.h>

#include <array>
#include <map>
#include <random>
#include <span>
#include <string_view>

namespace dovetrace::directory {
namespace {

// A place that listings are put in. Rows must stay inside kCities, because street_in finds a
// city's position by pointer arithmetic on that array.
struct City {
  std::string_view name;
  std::string_view state;
  std::string_view zip_prefix;  // three digits, or a Canadian forward sortation area
  std::string_view area_code;
};

// A city's row position fixes its streets (see street_in). Cities that share an area code, such as
// the two 503 rows, share one phone counter.
constexpr City kCities[] = {
    {"Seattle", "WA", "981", "206"},        {"Tacoma", "WA", "984", "253"},         {"Spokane", "WA", "992", "509"},
    {"Olympia", "WA", "985", "360"},        {"Bellevue", "WA", "980", "425"},       {"Portland", "OR", "972", "503"},
    {"Eugene", "OR", "974", "541"},         {"Salem", "OR", "973", "503"},          {"San Francisco", "CA", "941", "415"},
    {"Los Angeles", "CA", "900", "213"},    {"San Diego", "CA", "921", "619"},      {"Sacramento", "CA", "958", "916"},
    {"New York", "NY", "100", "212"},       {"Buffalo", "NY", "142", "716"},        {"Albany", "NY", "122", "518"},
    {"Austin", "TX", "787", "512"},         {"Houston", "TX", "770", "713"},        {"Dallas", "TX", "752", "214"},
    {"Chicago", "IL", "606", "312"},        {"Springfield", "IL", "627", "217"},    {"Boston", "MA", "021", "617"},
    {"Springfield", "MA", "011", "413"},    {"Miami", "FL", "331", "305"},          {"Orlando", "FL", "328", "407"},
    {"Denver", "CO", "802", "303"},         {"Boulder", "CO", "803", "720"},        {"Atlanta", "GA", "303", "404"},
    {"Savannah", "GA", "314", "912"},       {"Phoenix", "AZ", "850", "602"},        {"Tucson", "AZ", "857", "520"},
    {"Minneapolis", "MN", "554", "612"},    {"Duluth", "MN", "558", "218"},         {"Philadelphia", "PA", "191", "215"},
    {"Pittsburgh", "PA", "152", "412"},     {"Columbus", "OH", "432", "614"},       {"Cleveland", "OH", "441", "216"},
    {"Detroit", "MI", "482", "313"},        {"Ann Arbor", "MI", "481", "734"},      {"Charlotte", "NC", "282", "704"},
    {"Raleigh", "NC", "276", "919"},        {"Richmond", "VA", "232", "804"},       {"Nashville", "TN", "372", "615"},
    {"St. Louis", "MO", "631", "314"},      {"Portland", "ME", "041", "207"},       {"Bangor", "ME", "044", "207"},
    {"Washington", "DC", "200", "202"},     {"Santa Fe", "NM", "875", "505"},       {"Toronto", "ON", "M5V", "416"},
    {"Ottawa", "ON", "K1A", "613"},         {"Hamilton", "ON", "L8P", "905"},       {"Montreal", "QC", "H2X", "514"},
    {"Quebec City", "QC", "G1R", "418"},    {"Vancouver", "BC", "V6B", "604"},      {"Victoria", "BC", "V8W", "250"},
    {"Calgary", "AB", "T2P", "403"},        {"Edmonton", "AB", "T5J", "780"},       {"Winnipeg", "MB", "R3C", "204"},
    {"Regina", "SK", "S4P", "306"},         {"Saskatoon", "SK", "S7K", "306"},      {"Halifax", "NS", "B3H", "902"},
    {"Fredericton", "NB", "E3B", "506"},    {"Moncton", "NB", "E1C", "506"},        {"Charlottetown", "PE", "C1A", "902"},
    {"St. John's", "NL", "A1C", "709"},     {"Corner Brook", "NL", "A2H", "709"},   {"Gander", "NF", "A1V", "709"},
    {"Grand Falls", "NF", "A2A", "709"},    {"Yellowknife", "NT", "X1A", "867"},    {"Whitehorse", "YT", "Y1A", "867"},
    {"Iqaluit", "NU", "X0A", "867"},
};

// Thirty-six streets. street_in takes each city's handful modulo this count, so adding or removing
// one changes every city's streets.
constexpr std::string_view kStreets[] = {
    "Main St",     "Oak Ave",       "Maple Dr",      "Cedar Ln",     "Pine St",       "Elm St",
    "Lakeview Blvd", "Hillcrest Ave", "River Rd",    "Park Ave",     "Sunset Blvd",   "Washington St",
    "Lincoln Ave", "Madison Ave",   "Church St",     "Mill Rd",      "Spring St",     "Highland Ave",
    "Forest Dr",   "Meadow Ln",     "Willow Way",    "Birch St",     "Chestnut St",   "Valley Rd",
    "Ridge Rd",    "Bay St",        "King St W",     "Queen St E",   "Water St",      "Harbor View Rd",
    "Alder St",    "Commerce Way",  "Orchard Ct",    "Prospect Ave", "Garden Pl",     "College St",
};

// Drawn for each generated person. The last name is drawn separately, through
// Generator::last_name, by the caller.
constexpr std::string_view kFirstNames[] = {
    "James",  "Mary",    "Robert", "Patricia", "John",   "Jennifer", "Michael", "Linda",   "David",   "Elizabeth",
    "William", "Barbara", "Richard", "Susan",  "Joseph", "Jessica",  "Thomas",  "Sarah",   "Charles", "Karen",
    "Daniel", "Nancy",   "Matthew", "Lisa",    "Anthony", "Betty",   "Mark",    "Margaret", "Steven", "Sandra",
    "Paul",   "Ashley",  "Andrew", "Emily",    "Joshua", "Donna",    "Kevin",   "Michelle", "Brian",  "Carol",
    "George", "Amanda",  "Edward", "Melissa",  "Ronald", "Deborah",  "Timothy", "Stephanie", "Jason", "Rebecca",
    "Priya",  "Wei",     "Aisha",  "Mateo",    "Sofia",  "Luc",      "Chloe",   "Ahmed",   "Yuki",    "Olivia",
};

constexpr std::string_view kLastNames[] = {
    "Smith",    "Johnson",  "Williams", "Brown",     "Jones",     "Garcia",   "Miller",   "Davis",    "Rodriguez",
    "Martinez", "Hernandez", "Lopez",   "Gonzalez",  "Wilson",    "Anderson", "Thomas",   "Taylor",   "Moore",
    "Jackson",  "Martin",   "Lee",      "Perez",     "Thompson",  "White",    "Harris",   "Sanchez",  "Clark",
    "Ramirez",  "Lewis",    "Robinson", "Walker",    "Young",     "Allen",    "King",     "Wright",   "Scott",
    "Torres",   "Nguyen",   "Hill",     "Flores",    "Green",     "Adams",    "Nelson",   "Baker",    "Hall",
    "Rivera",   "Campbell", "Mitchell", "Carter",    "Roberts",   "Tremblay", "Gagnon",   "Roy",      "Cote",
    "Bouchard", "Gauthier", "Morin",    "Lavoie",    "Fortin",    "Chen",     "Patel",    "Kim",      "Singh",
    "O'Brien",  "MacDonald", "Fraser",  "Whitaker",  "Okonkwo",   "Ivanova",  "Lindqvist",
};

// A business name is one word from here and one kind from kBusinessKinds, e.g. "Summit Bakery". 24
// words by 24 kinds give 576 names, so among the default 700 businesses names repeat and only
// address and phone tell them apart.
constexpr std::string_view kBusinessWords[] = {
    "Cedar",     "Summit",   "Harbor",    "Evergreen", "Pioneer",  "Granite",  "Blue Heron", "Maple Leaf",
    "Prairie",   "Lakeside", "Riverbend", "Liberty",   "Frontier", "Aurora",   "Atlantic",   "Pacific",
    "Northwind", "Sterling", "Redwood",   "Silver Creek", "Ironwood", "Bayview", "Hilltop",  "Keystone",
};

// The second half of a business name, drawn after the word.
constexpr std::string_view kBusinessKinds[] = {
    "Plumbing",      "Dental",          "Bakery",      "Hardware",        "Insurance",      "Law Group",
    "Auto Repair",   "Books",           "Pharmacy",    "Florist",         "Builders",       "Consulting",
    "Printing",      "Veterinary Clinic", "Coffee Roasters", "Electric",   "Realty",         "Medical Center",
    "Credit Union",  "Logistics",       "Office Supply", "Landscaping",   "Optometry",      "Tailors",
};

// Department names by level below the business itself (level 2 to level 6).
constexpr std::string_view kLevel2[] = {"Sales", "Service", "Administration", "Operations", "Customer Care",
                                        "Order Desk", "Parts", "Billing"};
constexpr std::string_view kLevel3[] = {"Eastern Region", "Western Region", "Northern Region", "Southern Region"};
constexpr std::string_view kLevel4[] = {"Accounts", "Support", "Shipping", "Receiving"};
constexpr std::string_view kLevel5[] = {"Day Shift", "Night Shift", "Team A", "Team B"};
constexpr std::string_view kLevel6[] = {"Desk 1", "Desk 2", "Desk 3"};
// Indexed by level minus 2: level 2 reads kLevel2 and level 6 reads kLevel6, so add_departments
// must never be given a deepest level above 6.
constexpr std::array<std::span<const std::string_view>, 5> kDepartmentNames = {kLevel2, kLevel3, kLevel4, kLevel5,
                                                                                kLevel6};

// Draws from a fixed seed. std::mt19937's sequence is the same everywhere; the library's
// distributions are not, so drawing is done here.
class Draw {
 public:
  // Seeds std::mt19937 directly with the 32-bit seed.
  explicit Draw(std::uint32_t seed) : engine_(seed) {}
  // Reduces one raw 32-bit output modulo n, so n must be positive; below(6) yields 0 to 5.
  int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
  // Both ends included: between(1, 9999) can return 1 or 9999.
  int between(int low, int high) { return low + below(high - low + 1); }
  // True for `percent` of the 100 values that below(100) can take; chance(70) is true for draws 0
  // to 69.
  bool chance(int percent) { return below(100) < percent; }
  // Picks from a plain table, with one index draw over its whole length.
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }
  // The span form serves the entries of kDepartmentNames, whose lengths differ by level.
  template <class T>
  const T& pick(std::span<const T> items) {
    return items[below(static_cast<int>(items.size()))];
  }

 private:
  std::mt19937 engine_;
};

// Holds the one Draw for a whole sample, the count of businesses made so far, and the next phone
// number for each area code. Because of those counters, a later listing never reuses an earlier
// generated number in the same code.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : draw_(seed) {}

  // A person takes a drawn first name and the caller's last name, then an address and phone in
  // `city`.
  Listing person(const City& city, std::string_view last) {
    Listing listing;
    listing.first = draw_.pick(kFirstNames);
    listing.last = last;
    place(listing, city);
    return listing;
  }

  // The department roll is drawn for every business, including the one that always gets the deep
  // tree. For the others: a roll under 8 gives departments from level 2 down to a level between 3
  // and 5, a roll under 30 gives level 2 only, and the other 70 roll values give none.
  Listing business(const City& city) {
    Listing listing;
    listing.business = fmt::format("{} {}", draw_.pick(kBusinessWords), draw_.pick(kBusinessKinds));
    place(listing, city);
    const int roll = draw_.below(100);
    ++businesses_;
    // The 25th, 50th, 75th business and so on get departments down to level 6, whatever the roll.
    if (businesses_ % 25 == 0) {
      add_departments(listing, city, 2, 6);  // a deep organisation every so often
    } else if (roll < 8) {
      add_departments(listing, city, 2, draw_.between(3, 5));
    } else if (roll < 30) {
      add_departments(listing, city, 2, 2);
    }
    return listing;
  }

  // city() and last_name() are separate draws, so the caller chooses their order.
  const City& city() { return draw_.pick(kCities); }
  std::string_view last_name() { return draw_.pick(kLastNames); }

 private:
  // Each city's people live on a handful of its streets, so neighbours exist.
  std::string_view street_in(const City& city) {
    // The city's index in kCities, e.g. 0 for Seattle. The reference must be a row of kCities.
    const auto index = static_cast<std::size_t>(&city - kCities);
    // index * 7 spreads cities over the table, and k * 5 for k from 0 to 5 picks one of six
    // streets. Seattle (0) gets offsets 0, 5, 10, 15, 20 and 25, that is Main St, Elm St, Sunset
    // Blvd, Mill Rd, Willow Way and Bay St. Tacoma (1) gets 7, 12, 17, 22, 27 and 32.
    const std::size_t offset = (index * 7 + static_cast<std::size_t>(draw_.below(6)) * 5) % std::size(kStreets);
    return kStreets[offset];
  }

  std::string zip_in(const City& city) {
    // A prefix that starts with a digit is a US one and gets two more digits: "981" with a draw of
    // 7 becomes "98107".
    if (city.zip_prefix[0] >= '0' && city.zip_prefix[0] <= '9') return fmt::format("{}{:02}", city.zip_prefix, draw_.below(100));
    // Any other prefix is a Canadian area followed by digit, letter, digit: "M5V 3A9", or without
    // the space as "M5V3A9" when chance(70) fails.
    const auto letter = static_cast<char>('A' + draw_.below(26));
    // Canadian codes are written both ways in the wild; the reader inserts the space itself.
    return fmt::format("{}{}{}{}{}", city.zip_prefix, draw_.chance(70) ? " " : "", draw_.below(10), letter,
                       draw_.below(10));
  }

  std::string phone_in(const City& city) {
    // Keyed by the area-code text, so every city with that code draws from one counter. The keys
    // are string_views into kCities, which lasts for the whole program. operator[] creates a
    // counter as 0, and its first use moves it to 1000: the first 206 number is "2065551000", the
    // next "2065551001". The fixed listings use four digits below 1000 after 555, so generated
    // numbers never equal them.
    int& next = next_phone_[city.area_code];
    if (next == 0) next = 1000;
    return fmt::format("{}555{:04}", city.area_code, next++);
  }

  // Draws in a fixed order: house number from 1 to 9999, then street, zip, and the next phone of
  // the city's area code.
  void place(Listing& listing, const City& city) {
    listing.number = std::to_string(draw_.between(1, 9999));
    listing.street = street_in(city);
    listing.city = city.name;
    listing.state = city.state;
    listing.zip = zip_in(city);
    listing.phone = phone_in(city);
  }

  // Departments at `level` (2 = directly below the business) down to `deepest`.
  void add_departments(Listing& parent, const City& city, int level, int deepest) {
    // Recursion ends past `deepest`; with deepest 2 only one level is added.
    if (level > deepest) return;
    // Two or three departments directly under the business, one or two under each department below
    // it.
    const int count = level == 2 ? draw_.between(2, 3) : draw_.between(1, 2);
    const auto names = kDepartmentNames[static_cast<std::size_t>(level - 2)];
    // Siblings take consecutive names from a random start, wrapping round. In kLevel3 with start
    // 3, a pair is Southern Region then Eastern Region. Names never repeat among siblings, since
    // no count exceeds its table's size.
    const int first = draw_.below(static_cast<int>(names.size()));
    for (int i = 0; i < count; ++i) {
      Listing department;
      department.business = names[static_cast<std::size_t>(first + i) % names.size()];
      // A department copies its parent's address, one level at a time, but gets its own phone from
      // the same area-code counter.
      department.number = parent.number;
      department.street = parent.street;
      department.city = parent.city;
      department.state = parent.state;
      department.zip = parent.zip;
      department.phone = phone_in(city);
      // The sub-tree is filled before the department is moved into its parent, depth first.
      add_departments(department, city, level + 1, deepest);
      parent.children.push_back(std::move(department));
    }
  }

  Draw draw_;
  int businesses_ = 0;
  std::map<std::string_view, int> next_phone_;
};

// Fills a person's listing by position in Listing's aggregate order; the business and the last
// three fields stay empty.
Listing fixed(std::string first, std::string last, std::string number, std::string street, std::string city,
              std::string state, std::string zip, std::string phone) {
  return Listing{std::move(first), std::move(last), {},      std::move(number), std::move(street),
                 std::move(city),  std::move(state), std::move(zip), std::move(phone), {}, {}, {}};
}

// Sets only name, phone and sub-departments; fixed_business copies the address in afterwards.
Listing department(std::string name, std::string phone, std::vector<Listing> children = {}) {
  Listing listing;
  listing.business = std::move(name);
  listing.phone = std::move(phone);
  listing.children = std::move(children);
  return listing;
}

// A business with its departments at its own address.
Listing fixed_business(std::string name, std::string number, std::string street, std::string city, std::string state,
                       std::string zip, std::string phone, std::vector<Listing> departments) {
  Listing listing = fixed({}, {}, std::move(number), std::move(street), std::move(city), std::move(state),
                          std::move(zip), std::move(phone));
  listing.business = std::move(name);
  listing.children = std::move(departments);
  // A local struct with a static member gives a recursive helper. It copies the business's number,
  // street, city, state and zip into every department at every depth and leaves each department's
  // phone as given.
  struct Spread {
    static void to(Listing& parent) {
      for (Listing& child : parent.children) {
        child.number = parent.number;
        child.street = parent.street;
        child.city = parent.city;
        child.state = parent.state;
        child.zip = parent.zip;
        to(child);
      }
    }
  };
  Spread::to(listing);
  return listing;
}

// People and businesses that demos and tests look for by name.
std::vector<Listing> well_known_listings() {
  // Placed ahead of every generated listing, whatever the seed or size.
  std::vector<Listing> listings = {
      // The example letter.
      fixed("Laura", "Whitfield", "1420", "Harbor View Rd", "Seattle", "WA", "98101", "2065550142"),
      fixed("Daniel", "Okafor", "3127", "N Proctor St", "Tacoma", "WA", "98407", "2535550188"),
      fixed("Priya", "Raman", "455", "Alder St", "Portland", "OR", "97204", "5035550119"),
      fixed("Martin", "Holloway", "2210", "S 19th St", "Tacoma", "WA", "98405", "2535550163"),
      // Laura Whitfield's neighbours.
      fixed("Gordon", "Pryce", "1404", "Harbor View Rd", "Seattle", "WA", "98101", "2065550143"),
      fixed("Helen", "Ostrowski", "1411", "Harbor View Rd", "Seattle", "WA", "98101", "2065550144"),
      fixed("Tomas", "Reyes", "1433", "Harbor View Rd", "Seattle", "WA", "98101", "2065550145"),
      fixed("Grace", "Whitfield", "1452", "Harbor View Rd", "Seattle", "WA", "98101", "2065550146"),
      // Several Smiths in Washington.
      fixed("John", "Smith", "812", "Pine St", "Seattle", "WA", "98101", "2065550150"),
      fixed("Mary", "Smith", "47", "Cedar Ln", "Seattle", "WA", "98103", "2065550151"),
      fixed("Robert", "Smith", "2290", "Yakima Ave", "Tacoma", "WA", "98405", "2535550152"),
      fixed("Susan", "Smith", "15", "Riverside Dr", "Spokane", "WA", "99201", "5095550153"),
      fixed("Alan", "Smith", "630", "Capitol Way S", "Olympia", "WA", "98501", "3605550154"),
      fixed("Erin", "Smith", "10220", "NE 8th St", "Bellevue", "WA", "98004", "4255550155"),
  };
  listings.push_back(fixed_business("Northgate Supply Co.", "88", "Commerce Way", "Tacoma", "WA", "98402",
                                    "2535550100",
                                    {department("Sales", "2535550187"), department("Order Desk", "2535550111"),
                                     department("Customer Care", "2535550112")}));
  listings.push_back(fixed_business("Quorvel Field Services", "455", "Alder St", "Portland", "OR", "97204",
                                    "5035550110", {department("Installation Coordination", "5035550118")}));
  // Six levels, so the reader's level-5 limit shows.
  listings.push_back(fixed_business(
      "Pacific Northern Holdings", "1201", "3rd Ave", "Seattle", "WA", "98101", "2065550160",
      {department("Operations", "2065550161",
                  {department("Western Region", "2065550162",
                              {department("Washington", "2065550163",
                                          {department("Seattle Office", "2065550164",
                                                      {department("Facilities", "2065550165")})})})}),
       department("Investor Relations", "2065550166")}));
  return listings;
}

}  // namespace

// The fixed listings come first, then size.people people and size.businesses businesses. With the
// default size that is 17 + 3000 + 700 = 3717 listings, reserved at once.
std::vector<Listing> sample_listings(std::uint32_t seed, SampleSize size) {
  Generator generator(seed);
  std::vector<Listing> listings = well_known_listings();
  listings.reserve(listings.size() + static_cast<std::size_t>(size.people + size.businesses));
  for (int i = 0; i < size.people; ++i) {
    // The city is drawn in its own statement, before last_name(), so these two draws happen in a
    // defined order.
    const City& city = generator.city();
    listings.push_back(generator.person(city, generator.last_name()));
  }
  // The city argument is drawn before business() draws its name and place.
  for (int i = 0; i < size.businesses; ++i) listings.push_back(generator.business(generator.city()));
  return listings;
}

}  // namespace dovetrace::directory

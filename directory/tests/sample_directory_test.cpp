/*
 * Exercises the directory end to end: the generated sample listings, the .sqlite file that holds
 * them, DirectoryService answering SOAP requests, DirectoryServer answering HTTP on loopback, and
 * the directory program run as a child process. Requests are built with request() and read back
 * with result_of() and names_of(). The service and server tests share the sample database through
 * sample_sources() or sample_database(). Search outcomes such as OK or BAD INPUT travel inside a
 * 200 reply, while requests the service cannot read become SOAP client faults with status 500.
 * Apart from the access test, each server test reaches its own server only through url() or
 * wsdl_url().
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <set>
#include <thread>

#include "platform/launcher/launcher.h"
#include "platform/net/http_client.h"
#include "platform/testing/temp_dir.h"
#include "platform/xml/xml.h"
#include "directory/directory_server.h"
#include "directory/directory_service.h"
#include "directory/listing_store.h"
#include "directory/map_pages.h"
#include "directory/sample_data.h"
#include "directory/testing/contract.h"
#include "directory/testing/sample_database.h"
#include "directory/wsdl_document.h"
#include "service/directory_client/soap_envelope.h"
#include "service/map/map_request.h"

namespace dovetrace::directory {
namespace {

using directory_client::EnvelopeValue;

using testing::names_of;
using testing::request;
using testing::result_of;
using testing::sample_database;

// Counts levels of nesting, with the listing itself as one. A listing with no children gives 1,
// and a business with a department that holds one sub-department gives 3.
int depth(const Listing& listing) {
  int deepest = 0;
  for (const auto& child : listing.children) deepest = std::max(deepest, depth(child));
  return deepest + 1;
}

// Generation must give the same listings for the same seed and different listings for a different
// seed. The remaining checks hold minimum counts and particular entries that must be present.
TEST(SampleData, IsTheSameForTheSameSeedAndHoldsWhatDemosNeed) {
  const auto listings = sample_listings();
  EXPECT_EQ(listings, sample_listings());
  EXPECT_NE(listings, sample_listings(kDefaultSeed + 1));

  std::set<std::string> states, people;
  int businesses = 0, deepest = 0, smiths_in_washington = 0;
  for (const auto& listing : listings) {
    states.insert(listing.state);
    if (listing.is_business()) {
      ++businesses;
      deepest = std::max(deepest, depth(listing));
    } else {
      // The key joins the name, city and state, so the same name in two cities counts as two
      // people.
      people.insert(listing.first + " " + listing.last + ", " + listing.city + " " + listing.state);
      // The comparison yields a bool, which adds 0 or 1.
      smiths_in_washington += listing.last == "Smith" && listing.state == "WA";
    }
  }
  EXPECT_GE(people.size(), 2000u);
  EXPECT_GE(businesses, 500);
  // This is exact rather than a minimum. Since the business counts as level one, its deepest
  // department sits five levels below it.
  EXPECT_EQ(deepest, 6);
  EXPECT_GE(smiths_in_washington, 4);
  // Each code must turn up in the state field of at least one listing.
  for (const char* state : {"WA", "OR", "NY", "ON", "QC", "BC", "NF", "NL", "NT", "NU"})
    EXPECT_TRUE(states.contains(state)) << state;
  for (const char* person : {"Laura Whitfield, Seattle WA", "Daniel Okafor, Tacoma WA", "Priya Raman, Portland OR",
                             "Martin Holloway, Tacoma WA"})
    EXPECT_TRUE(people.contains(person)) << person;
}

// The first call writes a small file with seed 7. The second call, with seed 8 and default sizes,
// must leave it untouched.
TEST(ListingStore, CreatesTheFileOnceAndRefusesOtherFiles) {
  dovetrace::testing::TempDir dir;
  const auto file = dir.path() / "small.sqlite";
  ListingStore::create_if_missing(file, 7, {.people = 20, .businesses = 5});
  // The write time is kept so the test can show that the second call did not rewrite the file.
  const auto before = std::filesystem::last_write_time(file);
  ListingStore::create_if_missing(file, 8);  // exists: left alone
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  // Only the finished file may remain, so nothing the store writes while building may survive next
  // to it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no partial file left";
  const ListingStore store(file);
  // There must be at least 25 rows, the 20 people plus 5 businesses asked for. GE leaves room for
  // more rows than that.
  EXPECT_GE(store.count(), 25);

  // Opening checks what the file holds, so a plain text file is refused.
  EXPECT_THROW(ListingStore(dir.write("other.sqlite", "not a database at all, just text")), std::runtime_error);
  // Opening never creates a missing file; it throws instead.
  EXPECT_THROW(ListingStore(dir.path() / "missing.sqlite"), std::runtime_error);
}

TEST(DirectoryService, SearchesTheListings) {
  const DirectoryService service(testing::sample_sources(), {});
  using Args = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::string operation;
    Args arguments;
    std::string status;
    std::vector<std::string> names;  // empty: not checked
  };
  // The match codes follow the case names: B makes the first name a prefix test and EQ makes the
  // last name an equality test, both ignoring letter case, as the lower-case prefix and upper-case
  // surname show. An unknown code such as X gives BAD INPUT rather than a fault.
  const Case cases[] = {
      {"first name begins, last name equals", "SearchByName",
       {{"str_FirstName", "lau"}, {"str_FirstNameMatch", "B"}, {"str_LastName", "WHITFIELD"}, {"str_LastNameMatch", "EQ"}},
       "OK", {"Laura Whitfield"}},
      {"postal code instead of a city", "SearchByName",
       {{"str_FirstNameMatch", "B"}, {"str_LastName", "Raman"}, {"str_LastNameMatch", "EQ"}, {"str_CityOrZip", "97204"}},
       "OK", {"Priya Raman"}},
      {"street begins with the given text", "SearchByName",
       {{"str_FirstNameMatch", "B"}, {"str_LastName", "Smith"}, {"str_LastNameMatch", "EQ"},
        {"str_CityOrZip", "Seattle"}, {"str_State", "WA"}, {"str_Street", "Pine"}},
       "OK", {"John Smith"}},
      {"unknown city", "SearchByName",
       {{"str_FirstNameMatch", "B"}, {"str_LastName", "Smith"}, {"str_LastNameMatch", "EQ"},
        {"str_CityOrZip", "Atlantis"}},
       "NO CITY FOUND", {}},
      {"unknown match mode", "SearchByName",
       {{"str_FirstNameMatch", "X"}, {"str_LastName", "Smith"}, {"str_LastNameMatch", "EQ"}}, "BAD INPUT", {}},
      {"business with its departments", "SearchByBusiness",
       {{"str_BusinessName", "northgate+supply"}, {"str_CityOrZip", "Tacoma"}, {"str_State", "WA"}}, "OK",
       {"Northgate Supply Co."}},
      {"business name as the tag reader sends it: spaces, full stops gone", "SearchByBusiness",
       {{"str_BusinessName", "NorthgateSupplyCo."}, {"str_State", "WA"}}, "OK", {"Northgate Supply Co."}},
      {"business name with parentheses and hyphens on the asking side", "SearchByBusiness",
       {{"str_BusinessName", "(Northgate)-Supply"}, {"str_CityOrZip", "Tacoma"}}, "OK", {"Northgate Supply Co."}},
      {"a department's phone finds the way down to it", "SearchByPhone", {{"str_PhoneNumber", "1 (253) 555-0187"}},
       "OK", {"Northgate Supply Co."}},
      {"seven digits", "SearchByPhone", {{"str_PhoneNumber", "555-0142"}}, "OK", {"Laura Whitfield"}},
      {"too few digits", "SearchByPhone", {{"str_PhoneNumber", "12"}}, "BAD INPUT", {}},
      {"address", "SearchByAddress",
       {{"str_HouseNumber", "1420"}, {"str_Street", "Harbor View Rd"}, {"str_CityOrZip", "Seattle"}}, "OK",
       {"Laura Whitfield"}},
      {"street in many cities", "SearchByAddress", {{"str_Street", "Main St"}}, "MULTIPLE CITIES", {}},
      {"nearest neighbours first, not the house itself", "SearchByNeighborhood",
       {{"str_NumberOfRecords", "3"}, {"str_HouseNumber", "1420"}, {"str_Street", "Harbor View Rd"},
        {"str_CityOrZip", "Seattle"}, {"str_State", "WA"}},
       "OK", {"Helen Ostrowski", "Tomas Reyes", "Gordon Pryce"}},
      {"no number of records", "SearchByNeighborhood",
       {{"str_NumberOfRecords", "0"}, {"str_HouseNumber", "1420"}, {"str_Street", "Harbor View Rd"}}, "BAD INPUT", {}},
  };
  for (const auto& c : cases) {
    const Reply reply = service.answer(request(c.operation, c.arguments));
    // Every case must come back as HTTP 200, even BAD INPUT or NO CITY FOUND. The outcome lives in
    // RESULTS/INFO/STATUS.
    ASSERT_EQ(reply.status, 200u) << c.name << ": " << reply.body;
    const auto answer = result_of(reply);
    EXPECT_EQ(answer.select_single_node("RESULTS/INFO/STATUS")->text(), c.status) << c.name;
    if (!c.names.empty()) {
      EXPECT_EQ(names_of(answer), c.names) << c.name;
    }
    // COUNT must equal the number of listings returned in every case, including cases that return
    // none.
    EXPECT_EQ(answer.select_single_node("RESULTS/INFO/COUNT")->text(), std::to_string(names_of(answer).size()))
        << c.name;
  }

  // Each listing names the source it came from.
  const auto named = result_of(service.answer(request("SearchByPhone", {{"str_PhoneNumber", "2065550142"}})));
  // A listing's SOURCE is "sample:" followed by the database path.
  EXPECT_EQ(named.select_single_node("RESULTS/LISTINGS/LISTING/SOURCE")->text(), "sample:" + sample_database().string());

  // The department search shows only the path to the department that has the number.
  const auto phone = result_of(service.answer(request("SearchByPhone", {{"str_PhoneNumber", "2535550187"}})));
  // LISTING elements nested under a top-level listing are its departments. Exactly one here means
  // that sibling departments without the number are left out.
  const auto departments = phone.select_nodes("//LISTINGS/LISTING/LISTING");
  ASSERT_EQ(departments.length(), 1u);
  EXPECT_EQ(departments.item(0)->select_single_node("NAME/BUS")->text(), "Sales");
  EXPECT_EQ(departments.item(0)->select_single_node("ADDRESS/STREET")->text(), "Commerce Way");
}

TEST(DirectoryService, RequestsItCannotReadGetClientFaults) {
  const DirectoryService service(testing::sample_sources(), {});
  struct Case {
    const char* name;
    std::string body;
    std::string fault_part;
  };
  // Each body fails before any search runs. The causes are unreadable XML, an element that is not
  // a SOAP 1.1 envelope, an operation outside the service namespace even when its name is known,
  // and a click-through count of 40000. That count fits 16 unsigned bits but not the signed range,
  // which tops out at 32767.
  const Case cases[] = {
      {"not XML", "<soap:Envelope", "unable to read request"},
      {"not an envelope", "<Envelope/>", "not a SOAP 1.1 envelope"},
      {"unknown operation",
       directory_client::wrapped_envelope("SearchByShoeSize", kServiceNamespace, std::vector<EnvelopeValue>{}),
       "did not recognize"},
      {"operation in another namespace",
       directory_client::wrapped_envelope("SearchByPhone", "urn:other", std::vector<EnvelopeValue>{}),
       "did not recognize"},
      {"click-through count that is not 16 bits", request("SearchByPhone", {{"int_ClickThroCount", "40000"}}),
       "int_ClickThroCount is not a 16-bit integer"},
  };
  for (const auto& c : cases) {
    const Reply reply = service.answer(c.body);
    // Faults come with status 500 and faultcode soap:Client. Only part of faultstring is compared,
    // so the wording around it may change.
    EXPECT_EQ(reply.status, 500u) << c.name;
    const auto fault = xml::Document::load_text(reply.body);
    EXPECT_EQ(fault.select_single_node("//faultcode")->text(), "soap:Client") << c.name;
    EXPECT_NE(fault.select_single_node("//faultstring")->text().find(c.fault_part), std::string::npos)
        << c.name << ": " << reply.body;
  }

  // Unqualified parameters are not the service's: the last name is missing, so the input is bad.
  const std::vector<EnvelopeValue> unqualified{{"str_LastName", "Smith", false}};
  const std::string body = directory_client::wrapped_envelope("SearchByName", kServiceNamespace, unqualified);
  // The reply is a result rather than a fault: unqualified parameters are ignored, not rejected.
  EXPECT_EQ(result_of(service.answer(body)).select_single_node("RESULTS/INFO/STATUS")->text(), "BAD INPUT");
}

TEST(DirectoryServer, ServesTheDescriptionAndStopsWhileASlowAnswerWaits) {
  // The one-hour delay keeps the slow answer pending when stop() is called.
  DirectoryServer server({.database = sample_database(), .options = {.slow_delay = std::chrono::hours(1)}});
  const net::HttpClient http;
  for (bool viewer : {false, true}) {
    const auto wsdl = http.get(server.wsdl_url(viewer));
    EXPECT_EQ(wsdl.status, 200);
    // Index 1 is the viewer's path and index 0 the plain one. The description's location must be
    // the server's address without its trailing slash, followed by that path.
    const std::string path(kServicePaths[viewer ? 1 : 0]);
    EXPECT_NE(wsdl.body.find("location=\"" + server.url().substr(0, server.url().size() - 1) + path + "\""),
              std::string::npos);
  }
  // Any other path under the server's URL gets 404.
  EXPECT_EQ(http.get(server.url() + "other").status, 404);

  net::HttpResponse slow;
  // The post blocks on the server's slow answer, so it runs on its own thread while the main
  // thread stops the server.
  std::thread waiting([&] {
    slow = http.post(server.wsdl_url(), request("SearchByName", {{"str_LastName", "Slow"}}),
                     {{"Content-Type", "text/xml; charset=utf-8"}});
  });
  // This pause gives the request time to reach the server before stop() is called.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server.stop();  // must not wait out the hour
  waiting.join();
  // The pending request is answered 503 rather than left to wait out its delay.
  EXPECT_EQ(slow.status, 503);

  // An address other than loopback is refused when the server is built.
  EXPECT_THROW(DirectoryServer({.database = sample_database(), .address = "0.0.0.0"}), std::invalid_argument);
}

// Every user of the machine can reach the port; only requests that carry the directory's secret, name
// the address it listens on and, from a browser, come from its own pages are answered.
TEST(DirectoryServer, AnswersOnlyRequestsThatCarryItsSecretForItsOwnAddress) {
  DirectoryServer server({.database = sample_database()});
  const net::HttpClient http;
  const std::string own = fmt::format("127.0.0.1:{}", server.port());
  const std::string url = server.url();  // http://127.0.0.1:PORT/SECRET/
  const std::string secret = url.substr(url.find('/', 7) + 1, 64);
  ASSERT_EQ(url, "http://" + own + "/" + secret + "/");
  std::string other_secret = secret, other_start = secret;
  // Flipping between '0' and '1' always changes the character. So other_secret differs only in its
  // last place and other_start only in its first, which shows the check reads the whole secret at
  // both ends.
  other_secret[63] = other_secret[63] == '0' ? '1' : '0';
  other_start[0] = other_start[0] == '0' ? '1' : '0';
  const std::string service = "WebServices/DirectoryAssistance2.asmx";
  const std::string call = request("SearchByName", {{"str_LastName", "Whitfield"}, {"str_LastNameMatch", "EQ"}});
  const net::HttpHeaders soap{{"Content-Type", "text/xml; charset=utf-8"}};
  struct Case {
    const char* name;
    bool post;
    std::string address;
    net::HttpHeaders headers;
    int status;
  };
  // Only these requests pass: the exact secret, a Host of the numeric address and port (localhost
  // is refused), no Origin or the server's own, and a SOAP 1.1 or 1.2 content type. A text/plain
  // or missing Content-Type gets 415.
  const Case cases[] = {
      {"the owner's description", false, url + service + "?wsdl", {}, 200},
      {"the owner's call", true, url + service, soap, 200},
      {"the owner's call as SOAP 1.2", true, url + service, {{"Content-Type", "application/soap+xml"}}, 200},
      {"no secret", false, "http://" + own + "/" + service + "?wsdl", {}, 403},
      {"no secret, a call", true, "http://" + own + "/" + service, soap, 403},
      {"a secret one digit off", true, "http://" + own + "/" + other_secret + "/" + service, soap, 403},
      {"a secret off in its first digit", true, "http://" + own + "/" + other_start + "/" + service, soap, 403},
      {"the secret cut short", false, "http://" + own + "/" + secret.substr(0, 63) + "/" + service + "?wsdl", {}, 403},
      {"the secret with more after it", false, "http://" + own + "/" + secret + "0/" + service + "?wsdl", {}, 403},
      {"a host name rebound to loopback", true, url + service, {soap[0], {"Host", "evil.example:80"}}, 403},
      {"localhost for the address", true, url + service, {soap[0], {"Host", "localhost:" + std::to_string(server.port())}},
       403},
      {"another site's page", true, url + service, {soap[0], {"Origin", "http://evil.example"}}, 403},
      {"the directory's own page", true, url + service, {soap[0], {"Origin", "http://" + own}}, 200},
      {"a call as a plain form sends it", true, url + service, {{"Content-Type", "text/plain"}}, 415},
      {"a call without a content type", true, url + service, {}, 415},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE labels every failure that follows with the case name.
    SCOPED_TRACE(c.name);
    const auto answer = c.post ? http.post(c.address, call, c.headers) : http.get(c.address);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status != 200) {
      // A refused request must not reveal a listing or the secret in its body.
      EXPECT_EQ(answer.body.find("Whitfield"), std::string::npos);
      EXPECT_EQ(answer.body.find(secret), std::string::npos);
    }
  }
}

// An administrator's edit of the configuration reaches a running directory: a line added is asked from
// then on, a line removed is not, and a line that cannot be opened is left out.
TEST(DirectoryServer, ReadsItsConfigurationAgainWhenItChanges) {
  dovetrace::testing::TempDir dir;
  dir.write("book/ann.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Quill\r\nN:Quill;Ann;;;\r\n"
                            "ADR:;;12 Elm St;Boise;ID;83702;\r\nEND:VCARD\r\n");
  const auto configuration = dir.path() / "directory.conf";
  // A zero check interval means the test does not have to wait for the server to notice each edit.
  DirectoryServer server({.database = sample_database(),
                          .configuration = configuration,
                          .configuration_check = std::chrono::milliseconds(0)});
  const net::HttpClient http;
  const auto finds_quill = [&] {
    const std::string call =
        request("SearchByName", {{"str_LastName", "Quill"}, {"str_LastNameMatch", "EQ"}, {"str_FirstNameMatch", "B"}});
    const auto answer = http.post(server.wsdl_url(), call, {{"Content-Type", "text/xml; charset=utf-8"}});
    return answer.body.find("Boise") != std::string::npos;
  };
  // No configuration file exists yet, so only the sample database answers and the vCard's person
  // is not found.
  EXPECT_FALSE(finds_quill());
  // Saved as editors do, a new file renamed over the old one.
  dovetrace::testing::TempDir elsewhere;
  const auto save = [&](const std::string& text) {
    // The text is written in another directory and renamed over the path. This replaces the file
    // as a whole rather than changing it in place.
    std::filesystem::rename(elsewhere.write("directory.conf", text), configuration);
  };
  // Text after '#' is ignored, even after a source. The line "not-a-source" cannot be opened and
  // is skipped, while the vCard source still answers.
  save("# the address books of the team\nvcard:" + (dir.path() / "book").string() + "  # ours\nnot-a-source\n");
  EXPECT_TRUE(finds_quill());
  // With its line removed, the vCard source is no longer asked.
  save("# none\n");
  EXPECT_FALSE(finds_quill());
}

// What a PNG reader checks first: the signature, every chunk's CRC, and the header's size.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
  // Reads four bytes as a big-endian unsigned number. Each byte goes through uint8_t first so that
  // chars above 0x7F do not sign-extend.
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  // Any failed check returns {0, 0}, which never equals an expected size, so the test fails
  // instead of reading past bad data.
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  std::size_t at = 8;
  std::vector<std::string> types;
  // Each chunk needs 12 bytes besides its data: four each for the length, the type and the CRC.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(at);
    // A chunk whose length runs past the end of the string fails the check.
    if (at + 12 + length > png.size()) return {0, 0};
    // The CRC covers the type and the data, which are length+4 bytes starting right after the
    // length field.
    const std::string body = png.substr(at + 4, 4 + length);
    // This is PNG's CRC-32, computed one bit at a time, starting from all ones and inverted at the
    // end.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : body) {
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    if (~crc != be32(at + 8 + length)) return {0, 0};
    types.push_back(body.substr(0, 4));
    at += 12 + length;
  }
  // The chunks must be exactly these four, in this order, with nothing after IEND.
  if (types != std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"} || at != png.size()) return {0, 0};
  // Width and height are the first two fields of IHDR. The 8 signature bytes, 4 length bytes and 4
  // type bytes put the width at offset 16 and the height at 20.
  return {be32(16), be32(20)};
}

TEST(DirectoryServer, IsAMapServiceWhosePageNamesAPictureOfTheAddress) {
  DirectoryServer server({.database = sample_database()});
  const net::HttpClient http;
  // base drops the trailing slash of url(), so "/bluemarrow" and "/mqmapgend" can be appended
  // directly.
  const std::string base = server.url().substr(0, server.url().size() - 1);
  const auto picture_of = [&](std::string_view street, std::string_view city) {
    const auto page = http.get(map::MapRequestAddress(base + "/bluemarrow", map::viewer_map_query(street, city, "British Columbia",
                                                                                                 "V6B 1A1", "CA")));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Map of " + std::string(street)), std::string::npos) << page.body;
    // The picture's address is cut from the page. Its query must carry the province in upper case
    // with its space percent-encoded, the postal code without its space, and the country.
    const std::string address = map::CutMapPictureAddress(page.body, base + "/mqmapgend?");
    EXPECT_NE(address.find("&QS=BRITISH%20COLUMBIA&QZ=V6B1A1&QO=CA"), std::string::npos) << address;
    const auto picture = http.get(address);
    EXPECT_EQ(picture.status, 200);
    // Pictures requested from the page come at 360 by 270.
    EXPECT_EQ(png_size(picture.body), std::make_pair(360u, 270u));
    return picture.body;
  };
  const std::string first = picture_of("12 Main St", "Vancouver");
  // The same address must draw the same bytes, and a different address different bytes.
  EXPECT_EQ(picture_of("12 Main St", "Vancouver"), first);
  EXPECT_NE(picture_of("7 Oak Ave", "Burnaby"), first);
  // Sizes past the largest picture are drawn at the largest; words are not sizes.
  EXPECT_EQ(png_size(http.get(base + "/mqmapgend?width=99999&height=abc").body), std::make_pair(1600u, 270u));
  // The picture path answers only GET; a POST gets 405.
  EXPECT_EQ(http.post(base + "/mqmapgend", "x", {{"Content-Type", "text/xml"}}).status, 405);
}

// The program in the background, its standard output read line by line.
class Background {
 public:
  // Starts the program with a pipe on its standard output and its lifetime tied to the test's. The
  // read end is wrapped in a FILE* so that line() can use fgets.
  explicit Background(std::vector<std::string> args) {
    ::dovetrace::launcher::StartPlan plan(DOVETRACE_DIRECTORY_PROGRAM, std::move(args));
    plan.out = ::dovetrace::launcher::Stream::pipe();
    plan.lifetime = ::dovetrace::launcher::Lifetime::kDiesWithUs;
    child_ = ::dovetrace::launcher::spawn(plan);
    // fdopen takes over the descriptor, so the fclose in the destructor closes it.
    out_ = fdopen(child_.release_out(), "r");
  }
  ~Background() {
    (void)child_.stop(std::chrono::milliseconds(0));
    if (out_) fclose(out_);
  }
  // Returns one line including its '\n', or an empty string once the output ends, for example when
  // the program exits without printing. Lines longer than 511 characters come back in pieces.
  std::string line() {
    char buffer[512] = "";
    return fgets(buffer, sizeof buffer, out_) ? std::string(buffer) : std::string();
  }
  // The exit status after the signal.
  int stop(int signal) {
    // Sends the signal, then waits for the program and returns its exit code.
    child_.signal(signal);
    return ::dovetrace::launcher::exit_code(child_.wait());
  }

 private:
  ::dovetrace::launcher::Child child_;
  FILE* out_ = nullptr;
};

TEST(DirectoryProgram, PrintsItsAddressServesAndStopsCleanly) {
  dovetrace::testing::TempDir dir;
  // The "sub" directory does not exist yet. The check after the loop shows the program created the
  // database inside it.
  const auto database = dir.path() / "sub" / "listings.sqlite";
  for (int signal : {SIGTERM, SIGINT}) {
    // Port 0 leaves the choice of port to the system; the real port is read from the first line
    // the program prints.
    Background program({"--listen", "127.0.0.1:0", "--db", database.string()});
    const std::string first = program.line();
    ASSERT_TRUE(first.starts_with("listening on http://127.0.0.1:")) << first;
    const std::string url = first.substr(13, first.size() - 14);  // without the line break
    // The description is also served under the path without the 2, and it still names the service
    // DirectoryAssistance2.
    const auto wsdl = net::HttpClient().get(url + "WebServices/DirectoryAssistance.asmx?wsdl");
    EXPECT_EQ(wsdl.status, 200);
    EXPECT_NE(wsdl.body.find("<wsdl:service name=\"DirectoryAssistance2\">"), std::string::npos);
    // Both SIGTERM and SIGINT must end the program with status 0.
    EXPECT_EQ(program.stop(signal), 0) << signal;
  }
  EXPECT_TRUE(std::filesystem::exists(database));

  // Listening beyond loopback is refused before anything is printed, and the program exits with 1.
  // A --listen without a value exits with 2.
  Background outside({"--listen", "0.0.0.0:0", "--db", database.string()});
  EXPECT_EQ(outside.line(), "") << "nothing listens";
  EXPECT_EQ(outside.stop(0), 1);
  Background wrong({"--listen"});
  EXPECT_EQ(wrong.stop(0), 2);

  // A source that cannot be opened is left out and the others answer; with none left, nothing starts.
  const std::string unopenable = "ldap://127.0.0.1:9/dc=x?bind=cn=a&password-file=" + (dir.path() / "none").string();
  Background with_one_left({"--listen", "127.0.0.1:0", "--db", database.string(), "--source", unopenable});
  EXPECT_TRUE(with_one_left.line().starts_with("listening on http://127.0.0.1:"));
  EXPECT_EQ(with_one_left.stop(SIGTERM), 0);
  // Without --db, only the unopenable source is named, so nothing is printed and the program exits
  // with 1.
  Background none_left({"--listen", "127.0.0.1:0", "--source", unopenable});
  EXPECT_EQ(none_left.line(), "");
  EXPECT_EQ(none_left.stop(0), 1);
}

}  // namespace
}  // namespace dovetrace::directory

/*
 * Exercises the directory client end to end against the sample directory, served over loopback
 * HTTP. Each test stores the WSDL URL and other settings, creates client objects through the class
 * registry or directly, and compares what reached the server. RecordingDirectory serves a
 * description that points back at itself, optionally edited per case. It logs every request and
 * keeps the SOAP call the sample service decoded, so a test can check what went over the wire even
 * when the service then faults. Table-driven cases cover argument order and qualification,
 * statuses passed back unchanged, error numbers and sources, description size limits, unusable
 * descriptions, and the helpers that turn viewer fields and settings into arguments.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/class_registry.h"
#include "platform/net/http_client.h"
#include "platform/testing/loopback_http_server.h"
#include "platform/testing/temp_dir.h"
#include "platform/xml/xml.h"
#include "sample_directory/directory_server.h"
#include "sample_directory/directory_service.h"
#include "sample_directory/listing_store.h"
#include "sample_directory/testing/sample_database.h"
#include "sample_directory/wsdl_document.h"
#include "service/directory_client/directory_web_service.h"
#include "service/directory_client/search_arguments.h"
#include "service/directory_client/search_settings.h"
#include "service/directory_client/soap_client.h"
#include "service/settings/settings.h"

namespace dovetrace::directory_client {
namespace {

using automation::AutomationError;
using automation::Variant;
using sample_directory::kServiceNamespace;
using testing::LoopbackHttpServer;

constexpr std::string_view kProgId2 = "Tagwell.DovetraceWebService2";
constexpr std::string_view kProgId = "Crestpane.DovetraceWebService";

// Writes one setting to the same application section that the settings tests read back with
// GetSetting; clients read their configuration from there when they are created.
void save(std::string_view key, std::string_view value) {
  settings::SaveSetting(settings::kApplication, kSection, key, value);
}

// The AutomationError the call throws; fails the test when none comes.
template <class F>
AutomationError error_of(F&& call) {
  // Only AutomationError is caught, so any other exception escapes and fails the test. A call that
  // returns normally records a failure and yields an empty error, so the caller's checks still
  // run.
  try {
    call();
  } catch (const AutomationError& e) {
    return e;
  }
  ADD_FAILURE() << "no AutomationError";
  return AutomationError(0, "", "");
}

using sample_directory::testing::sample_database;

// The sample directory behind a recording front: the front serves a description that points back
// at itself, keeps every request exactly as it arrived, and hands SOAP bodies to the directory.
class RecordingDirectory {
 public:
  // `call` stays empty for GET requests and for posts that the service did not decode into a call.
  struct Seen {
    std::string method, path, content_type, soap_action;
    std::optional<sample_directory::SoapCall> call;
  };

  // `edit_wsdl` may change the description before it is served.
  explicit RecordingDirectory(std::function<std::string(std::string)> edit_wsdl = {})
      : store_(sample_database()),
        service_(store_, {.on_call = [this](const sample_directory::SoapCall& call) { last_call_ = call; }}),
        front_([this, edit = std::move(edit_wsdl)](const LoopbackHttpServer::Request& request) {
          // The handler and seen() share seen_ and last_call_, so both touch them only under this
          // mutex; seen() returns a copy taken under the lock.
          std::lock_guard lock(mutex_);
          // Headers are recorded raw, so the SOAPAction check sees the quotes that the client
          // adds.
          seen_.push_back({request.method, request.path, request.header("Content-Type"), request.header("SOAPAction"), {}});
          if (request.method == "GET") {
            // The description is generated with this front's own URL as the address, so the
            // client's posts come back here and are recorded.
            std::string wsdl = sample_directory::wsdl_document(front_.url("/WebServices/DirectoryAssistance2.asmx"));
            return LoopbackHttpServer::Reply{200, {{"Content-Type", "text/xml"}}, edit ? edit(wsdl) : wsdl};
          }
          // Cleared before each answer, so a body that produces no on_call leaves this request's
          // call empty instead of repeating the previous one.
          last_call_.reset();
          const auto reply = service_.answer(request.body);
          // last_call_ is read right after answer returns, still under the same lock, and attached
          // to the record just pushed.
          seen_.back().call = last_call_;
          return LoopbackHttpServer::Reply{static_cast<int>(reply.status), {{"Content-Type", reply.content_type}},
                                           reply.body};
        }) {}

  [[nodiscard]] std::string wsdl_url() const { return front_.url("/WebServices/DirectoryAssistance2.asmx?wsdl"); }
  [[nodiscard]] std::string base() const { return front_.url(""); }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  sample_directory::ListingStore store_;
  sample_directory::DirectoryService service_;
  std::optional<sample_directory::SoapCall> last_call_;
  std::vector<Seen> seen_;
  // Declared last, so it is constructed after everything its handler uses and destroyed before any
  // of it.
  LoopbackHttpServer front_;
};

class DirectoryClientTest : public ::testing::Test {
 protected:
  // Registers the client classes once for the whole suite, before any test creates them by name or
  // id.
  static void SetUpTestSuite() { register_directory_client_classes(); }
  testing::ScopedRegistry registry_;
};

// Parses the answer text and reads RESULTS/INFO/STATUS. A missing element gives a marker text that
// no real status equals, so tables can expect that case as well.
std::string status_of(const std::string& answer) {
  const auto status = xml::Document::load_text(answer).select_single_node("RESULTS/INFO/STATUS");
  return status ? status->text() : "(no STATUS element)";
}

TEST_F(DirectoryClientTest, EachOperationSendsItsArgumentsInOrderQualifiedAndTyped) {
  RecordingDirectory directory;
  save("WSDL_URL", directory.wsdl_url());
  const auto client = automation::ClassRegistry::instance().create(kProgId2);

  struct Case {
    std::string name;
    std::string member;
    automation::DispId id;
    std::vector<Variant> arguments;
    std::vector<std::string> wire_names;
    std::vector<std::string> wire_texts;
  };
  // Holds every character escape_xml replaces, plus CR, LF and tab, which must survive as
  // character references. The case expects the service to decode the text back whole.
  const std::string awkward = "Ann & \"Bo\" <Co>\r\nLine\ttab";
  const Case cases[] = {
      {"address", "wsm_SearchByAddress", kSearchByAddressId,
       {"1420", "Harbor View Rd", "Seattle", "WA", std::int16_t{3}},
       {"str_HouseNumber", "str_Street", "str_CityOrZip", "str_State", "int_ClickThroCount"},
       {"1420", "Harbor View Rd", "Seattle", "WA", "3"}},
      {"business", "wsm_SearchByBusiness", kSearchByBusinessId,
       {"Northgate+Supply", "Tacoma", "WA", std::int16_t{-7}},
       {"str_BusinessName", "str_CityOrZip", "str_State", "int_ClickThroCount"},
       {"Northgate+Supply", "Tacoma", "WA", "-7"}},
      {"name with empty address: empty strings are sent, 0 is sent", "wsm_SearchByName", kSearchByNameId,
       {"Laura", "B", "Whitfield", "EQ", "", "", "", "WA", std::int16_t{0}},
       {"str_FirstName", "str_FirstNameMatch", "str_LastName", "str_LastNameMatch", "str_HouseNumber", "str_Street",
        "str_CityOrZip", "str_State", "int_ClickThroCount"},
       {"Laura", "B", "Whitfield", "EQ", "", "", "", "WA", "0"}},
      {"name text is escaped and comes back whole", "wsm_SearchByName", kSearchByNameId,
       {awkward, "B", "Nobody", "EQ", "12", "Main St", "98101", "", std::int16_t{32767}},
       {"str_FirstName", "str_FirstNameMatch", "str_LastName", "str_LastNameMatch", "str_HouseNumber", "str_Street",
        "str_CityOrZip", "str_State", "int_ClickThroCount"},
       {awkward, "B", "Nobody", "EQ", "12", "Main St", "98101", "", "32767"}},
      {"neighbourhood", "wsm_SearchByNeighborhood", kSearchByNeighborhoodId,
       {"100", "1420", "Harbor View Rd", "Seattle", "WA", std::int16_t{1}},
       {"str_NumberOfRecords", "str_HouseNumber", "str_Street", "str_CityOrZip", "str_State", "int_ClickThroCount"},
       {"100", "1420", "Harbor View Rd", "Seattle", "WA", "1"}},
      {"phone", "wsm_SearchByPhone", kSearchByPhoneId, {"(253) 555-0187", std::int16_t{0}},
       {"str_PhoneNumber", "int_ClickThroCount"}, {"(253) 555-0187", "0"}},
  };
  for (const auto& c : cases) {
    // Each case runs through both the name entry point and the dispatch id entry point, and both
    // must send identical requests.
    for (bool by_id : {false, true}) {
      SCOPED_TRACE(c.name + (by_id ? " (by dispatch id)" : " (by name)"));
      auto arguments = c.arguments;
      const Variant result = by_id ? client->invoke(c.id, automation::CallKind::Method, arguments)
                                   : client->invoke(c.member, automation::CallKind::Method, arguments);
      // Drops the "wsm_" prefix: "wsm_SearchByPhone" gives "SearchByPhone", the operation name in
      // the WSDL.
      const std::string operation = c.member.substr(4);
      const auto seen = directory.seen().back();
      EXPECT_EQ(seen.method, "POST");
      EXPECT_EQ(seen.path, "/WebServices/DirectoryAssistance2.asmx");
      EXPECT_EQ(seen.content_type, "text/xml; charset=utf-8");
      // The SOAPAction is the service namespace followed by the operation name, wrapped in double
      // quotes by the client.
      EXPECT_EQ(seen.soap_action, "\"" + std::string(kServiceNamespace) + operation + "\"");
      ASSERT_TRUE(seen.call);
      EXPECT_EQ(seen.call->operation, operation);
      EXPECT_EQ(seen.call->operation_namespace, kServiceNamespace);
      std::vector<std::string> names, texts;
      for (const auto& value : seen.call->values) {
        names.push_back(value.name);
        texts.push_back(value.text);
        // The unedited sample schema has elementFormDefault="qualified", so every parameter
        // arrives in the service namespace.
        EXPECT_EQ(value.namespace_uri, kServiceNamespace) << value.name;
      }
      EXPECT_EQ(names, c.wire_names);
      EXPECT_EQ(texts, c.wire_texts);
      // Checks only that a STATUS came back; the status values themselves are checked in the next
      // test.
      EXPECT_NE(status_of(result.to_string()), "(no STATUS element)");
    }
  }
}

TEST_F(DirectoryClientTest, ReturnsTheAnswerOfEveryStatusUnchanged) {
  sample_directory::DirectoryServer server({.database = sample_database()});
  save("WSDL_URL", server.wsdl_url());
  DirectoryWebService client(kDovetraceWebService);

  struct Case {
    const char* name;
    std::function<std::string(DirectoryWebService&)> search;
    std::string status;
  };
  // Builds a name search on one last name. The sample directory picks its status from trigger
  // words in the arguments, such as "Partial" or "TooMany".
  const auto by_last_name = [](std::string last, std::string state = "") {
    return [=](DirectoryWebService& c) { return c.wsm_SearchByName("", "B", last, "EQ", "", "", "", state, 0); };
  };
  const Case cases[] = {
      {"listings found", by_last_name("Smith", "WA"), "OK"},
      {"OK without listings", by_last_name("OkEmpty"), "OK"},
      {"partial", by_last_name("Partial"), "PARTIAL"},
      {"nothing found", by_last_name("Zyzzyvaquist"), "NONE FOUND"},
      {"too many", by_last_name("TooMany"), "TOO MANY LISTINGS"},
      {"multiple cities", by_last_name("MultipleCities"), "MULTIPLE CITIES"},
      {"bad input: no last name", by_last_name(""), "BAD INPUT"},
      {"server error", by_last_name("ServerError"), "INTERNAL SERVER ERROR"},
      {"unknown city",
       [](DirectoryWebService& c) { return c.wsm_SearchByName("", "B", "Smith", "EQ", "", "", "Atlantis", "WA", 0); },
       "NO CITY FOUND"},
      {"denied", by_last_name("Denied"), "DENIED"},
      {"a status no caller knows", by_last_name("OddStatus"), "UNDER MAINTENANCE"},
      {"no status at all", by_last_name("NoStatus"), "(no STATUS element)"},
      {"trigger on the business name",
       [](DirectoryWebService& c) { return c.wsm_SearchByBusiness("TooMany", "", "", 0); }, "TOO MANY LISTINGS"},
      {"trigger on the phone text", [](DirectoryWebService& c) { return c.wsm_SearchByPhone("Denied", 0); }, "DENIED"},
      {"trigger on the street",
       [](DirectoryWebService& c) { return c.wsm_SearchByAddress("1", "NoCity", "", "", 0); }, "NO CITY FOUND"},
      {"trigger on the neighbourhood street",
       [](DirectoryWebService& c) { return c.wsm_SearchByNeighborhood("5", "1", "Partial", "", "", 0); }, "PARTIAL"},
  };
  // Each status must come back exactly as the service wrote it, including one that no caller knows
  // and a missing STATUS element.
  for (const auto& c : cases) EXPECT_EQ(status_of(c.search(client)), c.status) << c.name;

  // The result text arrives as the service wrote it, line breaks and all.
  const std::string malformed = client.wsm_SearchByName("", "B", "Malformed", "EQ", "", "", "", "", 0);
  // A "Malformed" answer is returned as the truncated text the service sent, so the client does
  // not require the result to be well-formed XML.
  EXPECT_EQ(malformed, "<?xml version=\"1.0\"?><RESULTS><INFO><STATUS>OK</STATUS><SEARCH_ID>");
}

TEST_F(DirectoryClientTest, FailuresReachTheCallerWithTheOperationAsSource) {
  sample_directory::DirectoryServer server(
      {.database = sample_database(), .options = {.slow_delay = std::chrono::seconds(20)}});
  save("WSDL_URL", server.wsdl_url());
  // A total limit of half a second against a 20 second slow delay makes the "Slow" business search
  // time out.
  save(kTotalTimeoutKey, "0.5");
  DirectoryWebService client;

  // A port that refuses: reserve one, then close it.
  std::string refused_url;
  {
    LoopbackHttpServer closed([](const auto&) { return LoopbackHttpServer::Reply{}; });
    refused_url = closed.url("/WebServices/DirectoryAssistance2.asmx");
  }
  // A second directory whose description points its soap:address at the closed port. Creation
  // succeeds there, but every call fails to connect.
  RecordingDirectory refusing([&](std::string wsdl) {
    const std::string from = "location=\"";
    const auto start = wsdl.find(from) + from.size();
    return wsdl.replace(start, wsdl.find('"', start) - start, refused_url);
  });
  // Saved after `client` was created, so `client` keeps the first server and only `unreachable`
  // uses this description.
  save("WSDL_URL", refusing.wsdl_url());
  DirectoryWebService unreachable;

  struct Case {
    const char* name;
    std::function<void()> call;
    std::int32_t number;
    std::string source;
    std::string description_part;
  };
  const Case cases[] = {
      {"SOAP fault", [&] { (void)client.wsm_SearchByName("", "B", "Fault", "EQ", "", "", "", "", 0); },
       kServiceFault, "wsm_SearchByName",
       "Server was unable to process request. ---> A fault was asked for with \"Fault\"."},
      {"SOAP fault on another operation", [&] { (void)client.wsm_SearchByPhone("Fault", 0); }, kServiceFault,
       "wsm_SearchByPhone", "Server was unable to process request."},
      {"time-out", [&] { (void)client.wsm_SearchByBusiness("Slow", "", "", 0); }, net::errors::kTimeout,
       "wsm_SearchByBusiness", "/WebServices/DirectoryAssistance2.asmx"},
      {"refused connection", [&] { (void)unreachable.wsm_SearchByAddress("1", "Main St", "", "", 0); },
       net::errors::kCouldNotConnect, "wsm_SearchByAddress", refused_url},
      {"answer that is not SOAP",
       [&] { (void)client.wsm_SearchByNeighborhood("5", "1", "BadEnvelope", "", "", 0); }, automation::errors::kFail,
       "wsm_SearchByNeighborhood", "not well-formed"},
  };
  for (const auto& c : cases) {
    const auto error = error_of(c.call);
    EXPECT_EQ(error.number(), c.number) << c.name << ": " << error.description();
    EXPECT_EQ(error.source(), c.source) << c.name;
    // Fault descriptions are compared from their start because the service's text leads. Other
    // errors only need to contain the part given, such as the URL path or the refused URL.
    if (c.number == kServiceFault) {
      EXPECT_TRUE(error.description().starts_with(c.description_part)) << c.name << ": " << error.description();
    } else {
      EXPECT_NE(error.description().find(c.description_part), std::string::npos) << c.name << ": " << error.description();
    }
  }
  // Checks the whole fault description, so the client must add nothing before or after the
  // service's text.
  EXPECT_EQ(error_of([&] { (void)client.wsm_SearchByName("", "B", "Fault", "EQ", "", "", "", "", 0); }).description(),
            "Server was unable to process request. ---> A fault was asked for with \"Fault\".");
}

TEST_F(DirectoryClientTest, HttpErrorsAndMissingOperationsKeepTheirOwnNumbers) {
  // Posts get an error page; the description lacks SearchByPhone.
  LoopbackHttpServer* self = nullptr;
  // The handler reaches the front through `self`, which is set before any request is made, because
  // building the description needs the front's own URL.
  LoopbackHttpServer front([&self](const LoopbackHttpServer::Request& request) {
    // Every post gets a 404 HTML page that is not SOAP, so the error has to come from the HTTP
    // status.
    if (request.method == "POST") return LoopbackHttpServer::Reply{404, {{"Content-Type", "text/html"}}, "<html>gone"};
    std::string wsdl = sample_directory::wsdl_document(self->url("/WebServices/DirectoryAssistance2.asmx"));
    // Removes every SearchByPhone operation block up to its closing tag; 17 is the length of
    // "</wsdl:operation>".
    for (std::size_t at; (at = wsdl.find("<wsdl:operation name=\"SearchByPhone\">\n")) != std::string::npos;)
      wsdl.erase(at, wsdl.find("</wsdl:operation>", at) + 17 - at);
    return LoopbackHttpServer::Reply{200, {}, wsdl};
  });
  self = &front;
  save("WSDL_URL", front.url("/x?wsdl"));
  DirectoryWebService client;
  const auto not_found = error_of([&] { (void)client.wsm_SearchByName("", "B", "Smith", "EQ", "", "", "", "", 0); });
  // The same number that read_result gives for any status outside 2xx.
  EXPECT_EQ(not_found.number(), net::errors::kFacility | 22);
  EXPECT_EQ(not_found.source(), "wsm_SearchByName");
  EXPECT_NE(not_found.description().find("404"), std::string::npos) << not_found.description();

  // Creation succeeded without SearchByPhone, and calling it fails with kUnknownName rather than a
  // network error.
  const auto missing = error_of([&] { (void)client.wsm_SearchByPhone("2065550142", 0); });
  EXPECT_EQ(missing.number(), automation::errors::kUnknownName);
  EXPECT_EQ(missing.source(), "wsm_SearchByPhone");
}

TEST_F(DirectoryClientTest, CreationReadsTheDescriptionFromTheSettings) {
  RecordingDirectory directory;
  // Lists the paths of GET requests in order, which is every description fetch made so far.
  const auto wsdl_paths = [&] {
    std::vector<std::string> paths;
    for (const auto& seen : directory.seen())
      if (seen.method == "GET") paths.push_back(seen.path);
    return paths;
  };
  auto& registry = automation::ClassRegistry::instance();

  // No stored address: each name takes its own path on the directory server.
  save(kDirectoryServerKey, directory.base() + "/");
  // Two names and two brace ids are created. They resolve pairwise to the same description path,
  // in the order expected below.
  for (std::string_view name : {kProgId2, std::string_view("{8E468F6F-783E-4976-8777-30F7A1E1CF70}"), kProgId,
                                std::string_view("{89C967FC-9719-452F-9587-D061870FD2EC}")})
    (void)registry.create(name);
  EXPECT_EQ(wsdl_paths(), (std::vector<std::string>{"/WebServices/DirectoryAssistance2.asmx?wsdl",
                                                    "/WebServices/DirectoryAssistance2.asmx?wsdl",
                                                    "/WebServices/DirectoryAssistance.asmx?wsdl",
                                                    "/WebServices/DirectoryAssistance.asmx?wsdl"}));
  // With no stored address, the namespace is the directory server setting followed by
  // "webservices/".
  EXPECT_EQ(DirectoryWebService(kDovetraceWebService).service_namespace(), directory.base() + "/webservices/");

  // A stored address serves both names.
  save("WSDL_URL", directory.base() + "/Custom/Service.asmx?WSDL");
  (void)registry.create(kProgId2);
  (void)registry.create(kProgId);
  // The last two fetches belong to the two creations just made, and both must use the stored path
  // exactly as saved.
  EXPECT_EQ(wsdl_paths().back(), "/Custom/Service.asmx?WSDL");
  EXPECT_EQ(wsdl_paths().at(wsdl_paths().size() - 2), "/Custom/Service.asmx?WSDL");

  // An empty stored address is used as it is, and nothing can be created from it.
  save("WSDL_URL", "");
  // An empty URL is passed to the network layer as it is, so the error comes from "net" and not
  // from the WSDL reader.
  for (std::string_view name : {kProgId2, kProgId}) {
    const auto error = error_of([&] { (void)registry.create(name); });
    EXPECT_EQ(error.source(), "net") << name;
  }
}

TEST_F(DirectoryClientTest, CreationFailsOnAnUnusableDescription) {
  struct Case {
    const char* name;
    std::function<std::string(std::string)> edit;
    std::string source;
    std::string description_part;
  };
  const auto replace = [](std::string from, std::string to) {
    return [=](std::string wsdl) {
      // Replaces every occurrence. Advancing by to.size() skips the inserted text, so a
      // replacement that contains `from` cannot loop.
      for (std::size_t at = 0; (at = wsdl.find(from, at)) != std::string::npos; at += to.size()) wsdl.replace(at, from.size(), to);
      return wsdl;
    };
  };
  // An empty description_part matches any description, so the "not XML" case checks only the
  // source. In the hostile case, "a&gt;&lt;b" is read as the name "a><b", which checked_name
  // refuses.
  const Case cases[] = {
      {"not XML", [](std::string) { return std::string("<html>"); }, "xml", ""},
      {"not a WSDL document", [](std::string) { return std::string("<definitions/>"); }, "wsdl", "not a WSDL"},
      {"another service", replace("name=\"DirectoryAssistance2\"", "name=\"Other\""), "wsdl", "DirectoryAssistance2"},
      {"no SOAP 1.1 port", replace("name=\"DirectoryAssistance2Soap\" binding", "name=\"Renamed\" binding"), "wsdl",
       "DirectoryAssistance2Soap"},
      {"rpc style", replace("style=\"document\"", "style=\"rpc\""), "wsdl", "rpc"},
      {"a hostile element name", replace("name=\"str_Street\"", "name=\"a&gt;&lt;b\""), "wsdl", "not a plain XML name"},
  };
  for (const auto& c : cases) {
    RecordingDirectory directory(c.edit);
    save("WSDL_URL", directory.wsdl_url());
    // The client is built inside the lambda, so the exception its constructor throws is what
    // error_of catches.
    const auto error = error_of([] { DirectoryWebService client; });
    EXPECT_EQ(error.source(), c.source) << c.name << ": " << error.description();
    EXPECT_NE(error.description().find(c.description_part), std::string::npos) << c.name << ": " << error.description();
  }
}

std::string gzip(std::string_view bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);  // 16: gzip wrapper
  // deflateBound gives an upper limit for one-shot compression, so a single deflate with Z_FINISH
  // must end the stream; the string is then cut to total_out.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A service description is a few kilobytes: one past 1 MB (as sent, or once decoded) is not read,
// and the decoding stops there, however small the compressed bytes.
TEST_F(DirectoryClientTest, ADescriptionPastOneMegabyteIsRefusedBeforeItIsDecoded) {
  struct Case {
    const char* name;
    std::string body;
    bool gzipped;
    bool read;
  };
  std::string description;
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Reply{}; });
  // Pads a real description with trailing spaces to exactly `size` bytes, so the size cases differ
  // only in their byte count; `size` must be at least the description's own length.
  const auto padded = [&](std::size_t size) {
    const std::string wsdl = sample_directory::wsdl_document(server.url("/svc"));
    return wsdl + std::string(size - wsdl.size(), ' ');
  };
  std::string elements;
  // 16 << 20 bytes of four-byte "<x/>" elements, about four million of them, which compress to a
  // few kilobytes.
  for (int i = 0; i < 16 << 20; i += 4) elements += "<x/>";
  const Case cases[] = {
      {"1 MB exactly", padded(kLargestServiceDescription), false, true},
      {"one byte more", padded(kLargestServiceDescription + 1), false, false},
      {"1 MB exactly once decoded", padded(kLargestServiceDescription), true, true},
      {"16 MB of elements in a few kilobytes of gzip", "<x>" + elements + "</x>", true, false},
  };
  for (const auto& c : cases) {
    const std::string body = c.gzipped ? gzip(c.body) : c.body;
    LoopbackHttpServer front([&](const LoopbackHttpServer::Request&) {
      LoopbackHttpServer::Reply reply{200, {{"Content-Type", "text/xml"}}, body};
      // Only the gzipped cases declare their encoding, so the client must decode them before the
      // size limit is counted.
      if (c.gzipped) reply.headers.emplace_back("Content-Encoding", "gzip");
      return reply;
    });
    save("WSDL_URL", front.url("/x?wsdl"));
    if (c.read) {
      // At exactly 1 MB the description is read; the trailing spaces after the root element are
      // accepted.
      EXPECT_NO_THROW(DirectoryWebService()) << c.name;
      continue;
    }
    const auto error = error_of([] { DirectoryWebService client; });
    EXPECT_EQ(error.number(), net::errors::kBodyTooLarge) << c.name;
    // "1 MB" comes from kLargestServiceDescription >> 20. The expected text uses the URL
    // unchanged, so redact_url must leave this loopback URL as it is.
    EXPECT_EQ(error.description(), "The service description at " + front.url("/x?wsdl") +
                                       " is larger than 1 MB and is not read") << c.name;
  }
}

TEST_F(DirectoryClientTest, TheNamespaceSettingQualifiesASchemaWithoutATargetNamespace) {
  RecordingDirectory directory([](std::string wsdl) {
    // Removes the first targetNamespace attribute after "<s:schema"; 18 is the length of "
    // targetNamespace=\"", so that schema declares no namespace.
    const auto at = wsdl.find(" targetNamespace=\"", wsdl.find("<s:schema"));
    return wsdl.erase(at, wsdl.find('"', at + 18) + 1 - at);
  });
  save("WSDL_URL", directory.wsdl_url());
  save("SERVICE_NAMESPACE", "urn:from-the-settings");
  DirectoryWebService client;
  // The stored setting becomes fallback_namespace and fills the missing targetNamespace for every
  // operation.
  EXPECT_EQ(client.soap_client().description().find("SearchByPhone")->namespace_uri, "urn:from-the-settings");
  // This directory knows only its own namespace, so it faults; what matters is what was sent.
  EXPECT_EQ(error_of([&] { (void)client.wsm_SearchByPhone("2065550142", 0); }).number(), kServiceFault);
  const auto call = directory.seen().back().call;
  ASSERT_TRUE(call);
  EXPECT_EQ(call->operation_namespace, "urn:from-the-settings");
  // Qualified parameters use the same fallback namespace as the wrapper.
  EXPECT_EQ(call->values.at(0).namespace_uri, "urn:from-the-settings");
}

// Local elements are in the schema's namespace only when the schema says so; a strict service
// refuses a parameter in a namespace its schema did not give it.
TEST_F(DirectoryClientTest, ParametersAreQualifiedAsTheDescriptionsSchemaSays) {
  const auto edit = [](std::string from, std::string to) {
    return [=](std::string wsdl) {
      for (std::size_t at = 0; (at = wsdl.find(from, at)) != std::string::npos; at += to.size())
        wsdl.replace(at, from.size(), to);
      return wsdl;
    };
  };
  // Adds a form attribute right after an element's name, for example name="str_PhoneNumber"
  // form="unqualified".
  const auto with_form = [](const char* form, const char* parameter) {
    return std::string("name=\"") + parameter + "\" form=\"" + form + "\"";
  };
  struct Case {
    const char* name;
    std::function<std::string(std::string)> edit;
    std::vector<std::string> qualified;  // the phone search's parameters sent in the service's namespace
  };
  // Removing or changing elementFormDefault makes both parameters unqualified, and a form
  // attribute overrides the default for one element only.
  const Case cases[] = {
      {"elementFormDefault qualified", {}, {"str_PhoneNumber", "int_ClickThroCount"}},
      {"no elementFormDefault: the schema default, unqualified", edit(" elementFormDefault=\"qualified\"", ""), {}},
      {"elementFormDefault unqualified", edit("elementFormDefault=\"qualified\"", "elementFormDefault=\"unqualified\""), {}},
      {"one element's form unqualified",
       edit("name=\"str_PhoneNumber\"", with_form("unqualified", "str_PhoneNumber")), {"int_ClickThroCount"}},
      {"one element's form qualified under an unqualified default",
       [&](std::string wsdl) {
         // First drops the qualified default, then marks int_ClickThroCount as qualified, so only
         // that parameter goes in the service namespace.
         wsdl = edit(" elementFormDefault=\"qualified\"", "")(std::move(wsdl));
         return edit("name=\"int_ClickThroCount\"", with_form("qualified", "int_ClickThroCount"))(std::move(wsdl));
       },
       {"int_ClickThroCount"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDirectory directory(c.edit);
    save("WSDL_URL", directory.wsdl_url());
    DirectoryWebService client;
    try {
      (void)client.wsm_SearchByPhone("2065550142", 3);
    } catch (const AutomationError&) {
      // This directory reads only qualified parameters; what matters is what was sent.
    }
    const auto call = directory.seen().back().call;
    ASSERT_TRUE(call);
    EXPECT_EQ(call->operation_namespace, kServiceNamespace) << "the wrapper is a global element, always qualified";
    std::vector<std::string> names, qualified;
    for (const auto& value : call->values) {
      names.push_back(value.name);
      // Any parameter not in the service's namespace must be in no namespace at all.
      if (value.namespace_uri == kServiceNamespace) qualified.push_back(value.name);
      else EXPECT_EQ(value.namespace_uri, "") << value.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"str_PhoneNumber", "int_ClickThroCount"}));
    EXPECT_EQ(qualified, c.qualified);
  }
}

TEST(SearchArguments, FieldsBecomeArgumentsAsTheViewerSendsThem) {
  struct Case {
    const char* street_text;
    HouseAndStreet split;
  };
  // Splits at the first space only. The text before it is the house number, which stays empty when
  // the text starts with a space or has none.
  const Case splits[] = {
      {"12 Main St", {"12", "Main St"}},
      {"Broadway", {"", "Broadway"}},
      {"12  Main St ", {"12", " Main St "}},  // only the first space splits; the rest is kept
      {" 12 Main", {"", "12 Main"}},
      {"", {"", ""}},
  };
  for (const auto& c : splits) {
    const auto split = split_street_text(c.street_text);
    EXPECT_EQ(split.house_number, c.split.house_number) << '"' << c.street_text << '"';
    EXPECT_EQ(split.street, c.split.street) << '"' << c.street_text << '"';
  }
  // A non-blank postal code wins over the city and has its spaces removed; a blank one falls back
  // to the city.
  EXPECT_EQ(city_or_postal_code("Ottawa", "K1A 0B1"), "K1A0B1");
  EXPECT_EQ(city_or_postal_code("New York", "   "), "New York");
  EXPECT_EQ(city_or_postal_code("", ""), "");
  // Each space becomes one plus sign, so two spaces give two plus signs.
  EXPECT_EQ(with_plus_signs("St. John's  NL"), "St.+John's++NL");
  // "All States" becomes an empty state argument, and any other text passes through as it is.
  EXPECT_EQ(state_argument("All States"), "");
  EXPECT_EQ(state_argument("WA"), "WA");
}

TEST(SearchSettings, LeadingNumbersAreReadAsValReadsThem) {
  struct Case {
    const char* text;
    std::optional<std::int16_t> value;
  };
  // In these cases the spaces in " 1 2 3" are skipped, giving 123. "2.5" gives 2 and "3.5" gives
  // 4, rounding halves to even. "1e3" reads as an exponent, and values outside the 16-bit range
  // give nullopt instead of wrapping.
  const Case cases[] = {
      {"0", 0},          {"12", 12},          {"12 apples", 12}, {" 1 2 3", 123}, {"-4", -4},
      {"x1", 0},         {"", 0},             {"2.5", 2},        {"3.5", 4},      {"1e3", 1000},
      {"32767", 32767},  {"32768", std::nullopt}, {"-32768", -32768}, {"-32769", std::nullopt},
      {"99999999999999999999", std::nullopt}, {"1e", 1}, {"+7x", 7}, {"0x10", 0}, {"&H10", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_int16(c.text), c.value) << '"' << c.text << '"';
}

TEST(SearchSettings, CounterAndRecordCountComeFromTheStore) {
  testing::ScopedRegistry registry;
  // With nothing stored, the counter reads 0 and the record count 100.
  EXPECT_EQ(read_click_through_count(), std::optional<std::int16_t>(0));
  EXPECT_EQ(read_record_count(), 100);
  save("ClickThroNum", "7 pages");
  save("NumberOfSearchResultsReturned", "40000");
  EXPECT_EQ(read_click_through_count(), std::optional<std::int16_t>(7));
  // "7 pages" reads its leading 7. 40000 is outside the 16-bit range, so the record count reads 0.
  EXPECT_EQ(read_record_count(), 0);
  reset_click_through_count();
  EXPECT_EQ(settings::GetSetting(settings::kApplication, kSection, "ClickThroNum"), "0");

  EXPECT_EQ(total_timeout(), std::chrono::seconds(30));
  EXPECT_EQ(connect_timeout(), std::chrono::seconds(10));
  save(kTotalTimeoutKey, "2.5");
  save(kConnectTimeoutKey, "soon");
  EXPECT_EQ(total_timeout(), std::chrono::milliseconds(2500));
  // "2.5" seconds becomes 2500 ms, while the unreadable "soon" leaves the connect timeout at its
  // 10 second default.
  EXPECT_EQ(connect_timeout(), std::chrono::seconds(10));
  EXPECT_EQ(directory_server(), "http://localhost");
}

}  // namespace
}  // namespace dovetrace::directory_client

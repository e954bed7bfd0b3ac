/*
 * Exposes the directory web service's five searches as an automation object. Each typed method
 * packs its arguments in order and runs one SOAP operation through the SoapClient built in the
 * constructor, and a dispatch table maps member names and dispatch ids onto those methods for
 * late-bound callers. The constructor derives the description address and the namespace from
 * settings, starting the user's local directory when DirectoryServer is "local" and no WSDL_URL is
 * set. A failed call is rethrown as AutomationError whose source is the member name.
 */
#include "service/directory_client/directory_web_service.h"

#include <memory>

#include "platform/automation/class_registry.h"
#include "service/directory_client/local_directory.h"
#include "service/directory_client/search_settings.h"
#include "service/settings/settings.h"

namespace dovetrace::directory_client {
namespace {

using automation::AutomationError;
using automation::Variant;

// Passed to SoapClient with the description address to pick the service and port whose operations
// are called.
constexpr std::string_view kServiceName = "DirectoryAssistance2";
constexpr std::string_view kPortName = "DirectoryAssistance2Soap";

std::string setting(std::string_view key, const std::string& fallback) {
  return settings::GetSetting(settings::kApplication, kSection, key, fallback);
}

net::HttpOptions service_time_limits() {
  net::HttpOptions options;
  options.connect_timeout = connect_timeout();
  options.total_timeout = total_timeout();
  return options;
}

// Built once on first use, as a function-local static, and shared by every instance. Each entry
// checks the argument count, then converts the Variants in parameter order; the last is always the
// 16-bit click-through count, so SearchByPhone takes exactly the phone text and the count.
const automation::DispatchTable<DirectoryWebService>& members() {
  using Args = std::span<Variant>;
  using automation::expect_args;
  static const auto table = [] {
    automation::DispatchTable<DirectoryWebService> t;
    t.method(
        "wsm_SearchByAddress",
        [](DirectoryWebService& s, Args a) -> Variant {
          expect_args(a, 5, "wsm_SearchByAddress");
          return s.wsm_SearchByAddress(a[0].to_string(), a[1].to_string(), a[2].to_string(), a[3].to_string(),
                                       a[4].to_int16());
        },
        kSearchByAddressId);
    t.method(
        "wsm_SearchByBusiness",
        [](DirectoryWebService& s, Args a) -> Variant {
          expect_args(a, 4, "wsm_SearchByBusiness");
          return s.wsm_SearchByBusiness(a[0].to_string(), a[1].to_string(), a[2].to_string(), a[3].to_int16());
        },
        kSearchByBusinessId);
    t.method(
        "wsm_SearchByName",
        [](DirectoryWebService& s, Args a) -> Variant {
          expect_args(a, 9, "wsm_SearchByName");
          return s.wsm_SearchByName(a[0].to_string(), a[1].to_string(), a[2].to_string(), a[3].to_string(),
                                    a[4].to_string(), a[5].to_string(), a[6].to_string(), a[7].to_string(),
                                    a[8].to_int16());
        },
        kSearchByNameId);
    t.method(
        "wsm_SearchByNeighborhood",
        [](DirectoryWebService& s, Args a) -> Variant {
          expect_args(a, 6, "wsm_SearchByNeighborhood");
          return s.wsm_SearchByNeighborhood(a[0].to_string(), a[1].to_string(), a[2].to_string(), a[3].to_string(),
                                            a[4].to_string(), a[5].to_int16());
        },
        kSearchByNeighborhoodId);
    t.method(
        "wsm_SearchByPhone",
        [](DirectoryWebService& s, Args a) -> Variant {
          expect_args(a, 2, "wsm_SearchByPhone");
          return s.wsm_SearchByPhone(a[0].to_string(), a[1].to_int16());
        },
        kSearchByPhoneId);
    return t;
  }();
  return table;
}

}  // namespace

namespace {

// The server of the default addresses: "local" is the user's own directory, started when needed.
std::string server_of_wsdl() {
  // The constructor computes this default even when WSDL_URL is set, because a fallback is
  // evaluated before the setting is read; the check keeps a set WSDL_URL from starting the local
  // directory for an address that would be ignored.
  const std::string server = directory_server();
  if (server != kLocalDirectory || !setting("WSDL_URL", "").empty()) return server;
  // A start failure reaches the creator as kServiceFault with source "DovetraceWebService" and the
  // reason.
  try {
    return local_directory_server();
  } catch (const std::exception& e) {
    throw AutomationError(kServiceFault, "DovetraceWebService",
                          std::string("The local directory could not be started: ") + e.what());
  }
}

std::string server_of_namespace() {
  const std::string server = directory_server();
  return server == kLocalDirectory ? std::string(kDefaultDirectoryServer) : server;
}

}  // namespace

// wsdl_url_ and service_namespace_ are declared before soap_, so both are set when soap_ is built
// from them; the description is fetched here, once per instance. directory_server() has already
// dropped a closing slash, so the path's leading slash is not doubled.
DirectoryWebService::DirectoryWebService(const ClassIdentity& identity)
    : wsdl_url_(setting("WSDL_URL", server_of_wsdl() + std::string(identity.default_wsdl_path))),
      service_namespace_(setting("SERVICE_NAMESPACE", server_of_namespace() + "/webservices/")),
      soap_(wsdl_url_, kServiceName, kPortName, service_namespace_, service_time_limits()) {}

// SoapFault is caught first, giving kServiceFault and the fault string; any other AutomationError
// keeps its number and description but takes the procedure as source; running out of memory gets a
// fixed number with "Out of memory". Any other exception passes through unchanged.
std::string DirectoryWebService::call(std::string_view procedure, std::string_view operation,
                                      std::vector<SoapArgument> arguments) {
  try {
    return soap_.invoke(operation, arguments);
  } catch (const SoapFault& fault) {
    throw AutomationError(kServiceFault, std::string(procedure), fault.fault_string());
  } catch (const AutomationError& e) {
    throw AutomationError(e.number(), std::string(procedure), e.description());
  } catch (const std::bad_alloc&) {
    throw AutomationError(static_cast<std::int32_t>(0x8007000E), std::string(procedure), "Out of memory");
  }
}

std::string DirectoryWebService::wsm_SearchByAddress(std::string str_HouseNumber, std::string str_Street,
                                                     std::string str_CityOrZip, std::string str_State,
                                                     std::int16_t int_ClickThroCount) {
  // procedure is the automation member name and operation the SOAP name; the arguments go in the
  // method's parameter order.
  return call("wsm_SearchByAddress", "SearchByAddress",
              {std::move(str_HouseNumber), std::move(str_Street), std::move(str_CityOrZip), std::move(str_State),
               int_ClickThroCount});
}

std::string DirectoryWebService::wsm_SearchByBusiness(std::string str_BusinessName, std::string str_CityOrZip,
                                                      std::string str_State, std::int16_t int_ClickThroCount) {
  return call("wsm_SearchByBusiness", "SearchByBusiness",
              {std::move(str_BusinessName), std::move(str_CityOrZip), std::move(str_State), int_ClickThroCount});
}

std::string DirectoryWebService::wsm_SearchByName(std::string str_FirstName, std::string str_FirstNameMatch,
                                                  std::string str_LastName, std::string str_LastNameMatch,
                                                  std::string str_HouseNumber, std::string str_Street,
                                                  std::string str_CityOrZip, std::string str_State,
                                                  std::int16_t int_ClickThroCount) {
  return call("wsm_SearchByName", "SearchByName",
              {std::move(str_FirstName), std::move(str_FirstNameMatch), std::move(str_LastName),
               std::move(str_LastNameMatch), std::move(str_HouseNumber), std::move(str_Street),
               std::move(str_CityOrZip), std::move(str_State), int_ClickThroCount});
}

std::string DirectoryWebService::wsm_SearchByNeighborhood(std::string str_NumberOfRecords, std::string str_HouseNumber,
                                                          std::string str_Street, std::string str_CityOrZip,
                                                          std::string str_State, std::int16_t int_ClickThroCount) {
  return call("wsm_SearchByNeighborhood", "SearchByNeighborhood",
              {std::move(str_NumberOfRecords), std::move(str_HouseNumber), std::move(str_Street),
               std::move(str_CityOrZip), std::move(str_State), int_ClickThroCount});
}

std::string DirectoryWebService::wsm_SearchByPhone(std::string str_PhoneNumber, std::int16_t int_ClickThroCount) {
  return call("wsm_SearchByPhone", "SearchByPhone", {std::move(str_PhoneNumber), int_ClickThroCount});
}

// Both overloads resolve through the same table, by name or by dispatch id.
Variant DirectoryWebService::invoke(std::string_view member, automation::CallKind kind, std::span<Variant> args) {
  return members().invoke(*this, member, kind, args);
}

Variant DirectoryWebService::invoke(automation::DispId id, automation::CallKind kind, std::span<Variant> args) {
  return members().invoke(*this, id, kind, args);
}

// Each factory captures a pointer to an inline constexpr identity, which lives for the whole
// program, and builds a new instance, so every creation fetches the description again.
void register_directory_client_classes() {
  for (const ClassIdentity* identity : {&kDovetraceWebService2, &kDovetraceWebService}) {
    automation::ClassRegistry::instance().add({std::string(identity->prog_id), std::string(identity->class_id),
                                               [identity] { return std::make_shared<DirectoryWebService>(*identity); }});
  }
}

}  // namespace dovetrace::directory_client

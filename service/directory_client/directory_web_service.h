#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/object.h"
#include "service/directory_client/soap_client.h"

// The client of the directory web service: five typed searches, each one SOAP call whose answer
// is the search results document as text. Registered under two names that differ only in the
// default address of the service description.
namespace dovetrace::directory_client {

struct ClassIdentity {
  std::string_view name;      // for messages: "DovetraceWebService2"
  std::string_view prog_id;
  std::string_view class_id;
  std::string_view default_wsdl_path;  // appended to "DirectoryServer"
};

// The smart tags' copy.
inline constexpr ClassIdentity kDovetraceWebService2{"DovetraceWebService2", "Tagwell.DovetraceWebService2",
                                                     "{8E468F6F-783E-4976-8777-30F7A1E1CF70}",
                                                     "/WebServices/DirectoryAssistance2.asmx?wsdl"};
// The viewer's copy.
inline constexpr ClassIdentity kDovetraceWebService{"DovetraceWebService", "Crestpane.DovetraceWebService",
                                                    "{89C967FC-9719-452F-9587-D061870FD2EC}",
                                                    "/WebServices/DirectoryAssistance.asmx?wsdl"};

// The SOAP fault number callers see: the object-error base.
inline constexpr std::int32_t kServiceFault = static_cast<std::int32_t>(0x80040000);

// Dispatch ids of the five operations.
inline constexpr automation::DispId kSearchByAddressId = 0x60030003;
inline constexpr automation::DispId kSearchByBusinessId = 0x60030004;
inline constexpr automation::DispId kSearchByNameId = 0x60030005;
inline constexpr automation::DispId kSearchByNeighborhoodId = 0x60030006;
inline constexpr automation::DispId kSearchByPhoneId = 0x60030007;

class DirectoryWebService : public automation::Object {
 public:
  // Reads "WSDL_URL" and "SERVICE_NAMESPACE", then fetches and reads the service description.
  // Any failure leaves the constructor unchanged, so the creator gets the underlying error.
  explicit DirectoryWebService(const ClassIdentity& identity = kDovetraceWebService2);

  // Each returns the service's answer text unchanged. A SOAP fault throws AutomationError
  // kServiceFault with the fault string; any other failure keeps its number and description. In
  // both the source is the operation's name ("wsm_SearchByName").
  std::string wsm_SearchByAddress(std::string str_HouseNumber, std::string str_Street, std::string str_CityOrZip,
                                  std::string str_State, std::int16_t int_ClickThroCount);
  std::string wsm_SearchByBusiness(std::string str_BusinessName, std::string str_CityOrZip, std::string str_State,
                                   std::int16_t int_ClickThroCount);
  std::string wsm_SearchByName(std::string str_FirstName, std::string str_FirstNameMatch, std::string str_LastName,
                               std::string str_LastNameMatch, std::string str_HouseNumber, std::string str_Street,
                               std::string str_CityOrZip, std::string str_State, std::int16_t int_ClickThroCount);
  std::string wsm_SearchByNeighborhood(std::string str_NumberOfRecords, std::string str_HouseNumber,
                                       std::string str_Street, std::string str_CityOrZip, std::string str_State,
                                       std::int16_t int_ClickThroCount);
  std::string wsm_SearchByPhone(std::string str_PhoneNumber, std::int16_t int_ClickThroCount);

  // What the instance was created with; later changes of the settings do not reach it.
  [[nodiscard]] const std::string& wsdl_url() const { return wsdl_url_; }
  [[nodiscard]] const std::string& service_namespace() const { return service_namespace_; }
  [[nodiscard]] const SoapClient& soap_client() const { return soap_; }

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  automation::Variant invoke(automation::DispId id, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  // Runs one SOAP operation and turns its failure into the caller's error.
  std::string call(std::string_view procedure, std::string_view operation, std::vector<SoapArgument> arguments);

  std::string wsdl_url_;
  std::string service_namespace_;
  SoapClient soap_;
};

// Adds both names to the class registry.
void register_directory_client_classes();

}  // namespace dovetrace::directory_client

#pragma once

#include <string_view>

namespace dovetrace::records {

// ProgIDs and class ids of the record library's creatable classes.
inline constexpr std::string_view kContactProgId = "Rolvane.Contact";
inline constexpr std::string_view kCompanyProgId = "Rolvane.Company";
inline constexpr std::string_view kContactsProgId = "Rolvane.Contacts";
inline constexpr std::string_view kCompaniesProgId = "Rolvane.Companies";
inline constexpr std::string_view kContactClassId = "{3ABE111B-2450-490A-AF29-693AB34BBD84}";
inline constexpr std::string_view kCompanyClassId = "{CC201900-0C9E-428C-BD90-535CB0C5ADF3}";
inline constexpr std::string_view kContactsClassId = "{500CDEA3-D588-45B5-AAED-9916E416DE14}";
inline constexpr std::string_view kCompaniesClassId = "{E7F96EE7-CA66-427D-95AD-D89C61BAC365}";

// Makes the four classes creatable through the class registry; calling it again is harmless.
void register_record_classes();

}  // namespace dovetrace::records

/*
 * Builds the viewer's two modal helper windows, the install-wait message box and the more-info
 * browser window, and the command that fills and shows the latter. Each window is a per-process
 * singleton held in a self-clearing Qt pointer: load creates it on first use, loaded peeks without
 * creating, and unload deletes it. While a window exists it is registered in the form registry
 * under its form name. The more-info command passes the caption and address through two globals
 * that the window reads only while it is being constructed, so they must be set before load.
 */
#include "viewer/command_windows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <string>

#include "platform/automation/resume_next.h"
#include "platform/forms/form_registry.h"
#include "records/contact.h"
#include "records/company.h"
#include "service/directory_client/search_settings.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"
#include "viewer/results_tree.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_window.h"
#include "viewer/web_pane.h"

namespace dovetrace::viewer {

bool gInstallCancelled = false;
std::string gMoreInfoCaption;
std::string gMoreInfoURL;

namespace {

QString to_qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

template <class Window>
QPointer<Window>& instance() {
  // QPointer drops to null on its own when the window is destroyed by any path, so load does not
  // hand out a dangling window.
  static QPointer<Window> window;
  return window;
}

template <class Window>
void unload_instance() {
  // The slot is cleared before the delete, so loaded() already reports no window while the window
  // is being torn down.
  if (Window* window = instance<Window>().data()) {
    instance<Window>() = nullptr;
    delete window;
  }
}

}  // namespace

// ----- frmMsgBox -----------------------------------------------------------------------------

InstallWaitWindow& InstallWaitWindow::load() {
  if (!instance<InstallWaitWindow>()) instance<InstallWaitWindow>() = new InstallWaitWindow();
  return *instance<InstallWaitWindow>();
}
InstallWaitWindow* InstallWaitWindow::loaded() { return instance<InstallWaitWindow>().data(); }
void InstallWaitWindow::unload() { unload_instance<InstallWaitWindow>(); }

// It has no parent and stays on top, so it remains above other windows while the user waits.
InstallWaitWindow::InstallWaitWindow() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName(to_qt(kFormName));
  setWindowTitle("Installing ...");
  setModal(true);
  auto* picture = new QLabel(this);
  picture->setObjectName("Image1");
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  picture->setAlignment(Qt::AlignTop);
  lblMessage_ = new QLabel(this);
  lblMessage_->setObjectName("lblMessage");
  lblMessage_->setWordWrap(true);
  lblMessage_->setMinimumWidth(300);
  auto* cmdContinue = new QPushButton("Continue", this);
  cmdContinue->setObjectName("cmdContinue");
  cmdContinue->setDefault(true);
  auto* cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  connect(cmdContinue, &QPushButton::clicked, this, [this] { accept(); });
  // Cancel also sets the global flag, which outlives the dialog. Continue leaves the flag as it
  // is.
  connect(cmdCancel, &QPushButton::clicked, this, [this] {
    gInstallCancelled = true;
    reject();
  });
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addWidget(lblMessage_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdContinue);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  move(100, 100);
  forms::FormRegistry::instance().add(std::string(kFormName), this);
}

InstallWaitWindow::~InstallWaitWindow() {
  forms::FormRegistry::instance().remove(kFormName);
  // This covers a delete that did not go through unload, so the slot stops pointing at this window
  // for the rest of its teardown.
  if (instance<InstallWaitWindow>() == this) instance<InstallWaitWindow>() = nullptr;
}

void InstallWaitWindow::set_message(const std::string& text) { lblMessage_->setText(to_qt(text)); }

// ----- frmMoreInfo ---------------------------------------------------------------------------

MoreInfoWindow& MoreInfoWindow::load() {
  if (!instance<MoreInfoWindow>()) instance<MoreInfoWindow>() = new MoreInfoWindow();
  return *instance<MoreInfoWindow>();
}
MoreInfoWindow* MoreInfoWindow::loaded() { return instance<MoreInfoWindow>().data(); }
void MoreInfoWindow::unload() { unload_instance<MoreInfoWindow>(); }

MoreInfoWindow::MoreInfoWindow() : QDialog(nullptr) {
  setObjectName(to_qt(kFormName));
  setWindowTitle("More Info");
  setModal(true);
  resize(640, 480);
  WebBrowser1_ = new WebPane(this);
  WebBrowser1_->setObjectName("WebBrowser1");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(WebBrowser1_);
  forms::FormRegistry::instance().add(std::string(kFormName), this);
  // Form_Load: the caption and page the command left for it.
  setWindowTitle(to_qt(gMoreInfoCaption));
  // The window navigates only here, so later changes to the globals reach it only after it is
  // unloaded and loaded again.
  WebBrowser1_->Navigate(gMoreInfoURL);
}

MoreInfoWindow::~MoreInfoWindow() {
  forms::FormRegistry::instance().remove(kFormName);
  if (instance<MoreInfoWindow>() == this) instance<MoreInfoWindow>() = nullptr;
}

// ----- the more-info command -----------------------------------------------------------------

namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "café" is five
// bytes but four characters.
std::size_t characters(std::string_view utf8) {
  std::size_t count = 0;
  for (const unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

// Returns "" when the lookup type is not 1 to 5. Example: server "s//", type 2, search id "A" and
// listing " 4" give
// "s/10142/more_info/Find_Business?search_id=A&sort=&alpha_limit=&listing=5&PARAM_page_name=BIZ_MORE_INFO".
std::string more_info_address(std::int32_t lookup_type, std::string_view server, std::string_view search_id,
                              std::string_view listing_index) {
  static constexpr std::pair<std::string_view, std::string_view> kPages[] = {
      {"/10142/more_info/Find_Person?search_id=", "&PARAM_page_name=PERS_MORE_INFO"},
      {"/10142/more_info/Find_Business?search_id=", "&PARAM_page_name=BIZ_MORE_INFO"},
      {"/10142/more_info/Reverse_Phone?search_id=", "&PARAM_page_name=PHONE_MORE_INFO"},
      {"/10142/more_info/Reverse_Address?search_id=", "&PARAM_page_name=ADDR_MORE_INFO"},
      {"/10142/more_info/Find_Neighbors?search_id=", "&PARAM_page_name=NBOR_MORE_INFO"},
  };
  if (lookup_type < 1 || lookup_type > 5) return {};
  const auto& [path, page] = kPages[lookup_type - 1];
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  // The listing index is a 0-based number the results parser wrote; anything else reads as 0.
  long long index = 0;
  // Parses like a leading-number read: leading spaces, an optional sign, then digits up to the
  // first non-digit. An empty or non-numeric index gives 0.
  std::size_t i = listing_index.find_first_not_of(' ');
  bool negative = false;
  if (i != std::string_view::npos && (listing_index[i] == '-' || listing_index[i] == '+')) negative = listing_index[i++] == '-';
  // Digits stop being taken once the value reaches 10^12, which keeps the long long well clear of
  // overflow on a long run of digits.
  for (; i < listing_index.size() && listing_index[i] >= '0' && listing_index[i] <= '9' && index < 1'000'000'000'000; ++i)
    index = index * 10 + (listing_index[i] - '0');
  if (negative) index = -index;
  // The address carries the index plus one, so listing "0" is sent as 1.
  return std::string(server) + std::string(path) + std::string(search_id) + "&sort=&alpha_limit=&listing=" +
         std::to_string(index + 1) + std::string(page);
}

std::string more_info_caption(const records::Contact& contact) {
  return std::string(kMoreInfoCaption) + contact.FullName;
}

std::string more_info_caption(const records::Company& company) {
  // A company name longer than 25 characters (code points, not bytes) is replaced by the
  // department in the caption.
  return std::string(kMoreInfoCaption) + (characters(company.Company) > 25 ? company.Department : company.Company);
}

void more_info(ViewerWindow& window) {
  const auto& contact = window.tree().current_contact();
  const auto& company = window.tree().current_company();
  // Nothing happens when the tree has neither a current contact nor a current company. When both
  // exist, the contact's fields are used throughout.
  if (!contact && !company) return;
  const std::string server = settings::GetSetting(settings::kApplication, directory_client::kSection, "PartnerSiteURL",
                                                  settings::kLocalWebServer);
  const std::string& search_id = contact ? contact->SearchID : company->SearchID;
  const std::string& listing = contact ? contact->ListingIndex : company->ListingIndex;
  // When no address can be built, gMoreInfoURL keeps whatever it held before, and the window opens
  // that page.
  if (auto address = more_info_address(window.LookupType, server, search_id, listing); !address.empty())
    gMoreInfoURL = std::move(address);
  gMoreInfoCaption = contact ? more_info_caption(*contact) : more_info_caption(*company);
  MoreInfoWindow::unload();  // its load reads the new caption and address
  MoreInfoWindow& shown = MoreInfoWindow::load();
  // exec() blocks until the user closes the window. The second unload then deletes it, so the next
  // command builds a fresh one.
  shown.exec();
  MoreInfoWindow::unload();
}

}  // namespace dovetrace::viewer

#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QLabel;

namespace dovetrace::viewer {

class WebPane;

// Set when the user gives up waiting for the companion's installation.
extern bool gInstallCancelled;

// The install-wait window frmMsgBox: a message and Continue / Cancel, top-most at (100, 100).
// Continue only closes it; Cancel also sets gInstallCancelled. One instance per process.
class InstallWaitWindow : public QDialog {
 public:
  static constexpr std::string_view kFormName = "frmMsgBox";
  static InstallWaitWindow& load();
  [[nodiscard]] static InstallWaitWindow* loaded();
  static void unload();
  ~InstallWaitWindow() override;

  void set_message(const std::string& text);

 private:
  InstallWaitWindow();
  QLabel* lblMessage_ = nullptr;
};

// The more-info window frmMoreInfo: one browser control showing the partner's page about a
// listing. It reads the caption and address that the command set when it loads.
class MoreInfoWindow : public QDialog {
 public:
  static constexpr std::string_view kFormName = "frmMoreInfo";
  static MoreInfoWindow& load();
  [[nodiscard]] static MoreInfoWindow* loaded();
  static void unload();
  ~MoreInfoWindow() override;

  [[nodiscard]] WebPane& browser() const { return *WebBrowser1_; }

 private:
  MoreInfoWindow();
  WebPane* WebBrowser1_ = nullptr;
};

// What the more-info command hands the window.
extern std::string gMoreInfoCaption;
extern std::string gMoreInfoURL;

}  // namespace dovetrace::viewer

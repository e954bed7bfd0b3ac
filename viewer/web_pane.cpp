/*
 * Gives each pane a PageView at construction: the installed factory's view if one is set,
 * otherwise an AddressView. The view's widget fills the pane with no margins. Navigate records the
 * address, clears loaded_ and hands the address to the view, which calls page_loaded when it is
 * done. WebPaneObject exposes the pane to scripts and sends Navigate by name through its dispatch
 * id.
 */
#include "viewer/web_pane.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/forms/control_object.h"

namespace dovetrace::viewer {
namespace {

using automation::CallKind;
using automation::Variant;

// A case-insensitive ASCII comparison of equal-length names: "navigate" matches "Navigate".
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

class WebPaneObject : public forms::ControlObject {
 public:
  explicit WebPaneObject(WebPane* pane) : ControlObject(pane) {}

  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    // Navigate by name is forwarded to the dispatch-id overload, so both routes share its argument
    // check.
    if (same_name(member, "Navigate")) return invoke(kNavigateId, kind, args);
    if (same_name(member, "LocationURL")) return pane().location_url();
    if (same_name(member, "LocationName")) return pane().title();
    // loaded_ starts false, so Busy is true before the first navigation as well as from each
    // Navigate until the view calls page_loaded.
    if (same_name(member, "Busy")) return !pane().loaded();
    return ControlObject::invoke(member, kind, args);
  }
  Variant invoke(automation::DispId id, CallKind kind, std::span<Variant> args) override {
    // Other ids go to automation::Object, not to ControlObject.
    if (id != kNavigateId) return automation::Object::invoke(id, kind, args);
    automation::expect_args(args, 1, "Navigate");
    pane().Navigate(args[0].to_string());
    return {};
  }

 private:
  WebPane& pane() const { return static_cast<WebPane&>(*widget()); }
};

// Without a web engine: the page's address in small print, so the pane still says what it would show.
class AddressView : public PageView {
 public:
  explicit AddressView(WebPane& pane) : pane_(pane), label_(new QLabel) {
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
  }
  QWidget* widget() override { return label_; }
  // Loading finishes at once, so page_loaded runs inside Navigate and the pane reads as loaded as
  // soon as Navigate returns.
  void load(const std::string& address) override {
    label_->setText(QString::fromStdString(address));
    pane_.page_loaded();
  }
  std::string title() const override { return {}; }

 private:
  WebPane& pane_;
  QLabel* label_;
};

// A function-local static, created on first use and empty until set_page_view_factory fills it.
PageViewFactory& factory() {
  static PageViewFactory f;
  return f;
}

}  // namespace

void set_page_view_factory(PageViewFactory f) { factory() = std::move(f); }

WebPane::WebPane(QWidget* parent)
    : QWidget(parent), view_(factory() ? factory()(*this) : std::make_unique<AddressView>(*this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_->widget());
}

WebPane::~WebPane() = default;

void WebPane::Navigate(const std::string& address) {
  location_ = address;
  loaded_ = false;
  view_->load(address);
}

std::string WebPane::title() const { return loaded_ ? view_->title() : std::string(); }

automation::ObjectPtr WebPane::automation_object() { return std::make_shared<WebPaneObject>(this); }

}  // namespace dovetrace::viewer

#include "smarttag/search_dialog/qt_search_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWindow>
#include <memory>
#include <stdexcept>

#include "platform/forms/form_registry.h"
#include "platform/forms/qt_twips.h"
#include "smarttag/search_dialog/search_dialog_model.h"

namespace dovetrace::smarttag {
namespace {

namespace layout = search_dialog_layout;

QString to_qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

using forms::to_pixels;

// The window keeps the designed sizes; a desktop font larger than the one it was designed for
// would cut the prompt short, so the font steps down until the prompt fits its label.
QFont font_that_fits(QFont font, const QString& text, int width) {
  while (QFontMetrics(font).horizontalAdvance(text) > width) {
    if (font.pointSizeF() > 6)
      font.setPointSizeF(font.pointSizeF() - 0.5);
    else if (font.pixelSize() > 8)  // a font sized in pixels has no point size
      font.setPixelSize(font.pixelSize() - 1);
    else
      break;
  }
  return font;
}

class SearchDialogWindow : public QDialog {
 public:
  SearchDialogWindow(SearchDialogModel& model, const QString& caption, QWidget* parent)
      : QDialog(parent), model_(model) {
    setObjectName("frmRolvane");
    setWindowTitle(caption);
    setFixedSize(pixels_of_twips(layout::kClientWidth), pixels_of_twips(layout::kClientHeight));
    setFont(font_that_fits(font(), to_qt(layout::kPrompt), pixels_of_twips(layout::kPromptRect.width)));

    auto* prompt = new QLabel(to_qt(layout::kPrompt), this);
    prompt->setObjectName(to_qt(layout::lblStateOrProvince));
    prompt->setGeometry(to_pixels(layout::kPromptRect));

    regions_ = new QComboBox(this);
    regions_->setObjectName(to_qt(layout::cboStateOrProvince));
    regions_->setGeometry(to_pixels(layout::kRegionListRect));
    for (const auto& entry : model_.entries()) regions_->addItem(to_qt(entry));
    regions_->setCurrentIndex(model_.selected());

    auto* search = new QPushButton(to_qt(layout::kSearchCaption), this);
    search->setObjectName(to_qt(layout::cmdSearch));
    search->setGeometry(to_pixels(layout::kSearchRect));
    search->setDefault(true);
    connect(search, &QPushButton::clicked, this, [this] {
      model_.select(regions_->currentIndex());
      model_.search();
      accept();
    });

    auto* cancel = new QPushButton(to_qt(layout::kCancelCaption), this);
    cancel->setObjectName(to_qt(layout::cmdCancel));
    cancel->setGeometry(to_pixels(layout::kCancelRect));
    connect(cancel, &QPushButton::clicked, this, [this] {
      model_.cancel();
      QDialog::reject();
    });
  }

  // The close box, Escape and the session ending all come through here: they count as cancelling.
  void reject() override {
    model_.close();
    QDialog::reject();
  }

 private:
  SearchDialogModel& model_;
  QComboBox* regions_ = nullptr;
};

}  // namespace

QtSearchDialog::QtSearchDialog(std::uintptr_t parent_window) : parent_window_(parent_window) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw std::logic_error("QtSearchDialog needs a QApplication");
}

void QtSearchDialog::show(const std::string& caption) {
  SearchDialogModel model;
  SearchDialogWindow window(model, to_qt(caption.empty() ? layout::kDefaultCaption : caption),
                            QApplication::activeWindow());
  // Loaded as a form while it is shown, so scripts and tests reach its controls by name.
  const forms::ScopedForm loaded("frmRolvane", &window);
  // The other program's window, known to us only by its native id: the desktop keeps the dialog in
  // front of it, so a click on that window cannot hide the dialog behind it.
  std::unique_ptr<QWindow> parent;
  if (parent_window_ != 0) {
    parent.reset(QWindow::fromWinId(static_cast<WId>(parent_window_)));
    window.winId();  // makes the dialog's own native window
    if (parent && window.windowHandle()) window.windowHandle()->setTransientParent(parent.get());
  }
  window.exec();
  if (parent && window.windowHandle()) window.windowHandle()->setTransientParent(nullptr);
  // Closed by the program rather than by the user or a button (the application quitting): the
  // verb must not go on as if the user had asked for a search.
  if (!model.finished()) model.close();
}

}  // namespace dovetrace::smarttag

/*
 * Renders one page of a PDF with Poppler into a label and outlines where anchor texts are found
 * and where a named form field sits. Show loads the file, picks the first page holding a mark and
 * calls Render. Render draws that page at a fixed width, scales each mark from page fractions to
 * pixels, and updates the caption and the step buttons. Clear resets the document, page and mark
 * count, and it runs first in both the constructor and Show, so nothing of an earlier document
 * stays on screen.
 */
#include "blue/ui/pageview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <poppler/qt6/poppler-form.h>
#include <poppler/qt6/poppler-qt6.h>

namespace {

constexpr int kWidth = 360;  // pixels the page is drawn across

}  // namespace

CPageView::CPageView(QWidget* parent) : QWidget(parent) {
  // A document that cannot be shown is said in the view, not on the terminal.
  Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
  picture_ = new QLabel;
  picture_->setObjectName("pagePicture");
  picture_->setAlignment(Qt::AlignCenter);
  // This gives at least 360 by 480 pixels, a 3:4 portrait frame.
  picture_->setMinimumSize(kWidth, kWidth * 4 / 3);
  picture_->setStyleSheet("background: #d8d8d8");
  caption_ = new QLabel;
  caption_->setObjectName("pageCaption");
  caption_->setWordWrap(true);
  previous_ = new QPushButton("<");
  previous_->setObjectName("pagePrevious");
  next_ = new QPushButton(">");
  next_->setObjectName("pageNext");
  for (QPushButton* b : {previous_, next_}) b->setMaximumWidth(32);
  connect(previous_, &QPushButton::clicked, this, [this] {
    // The buttons only step page_; Render clamps it back into range.
    --page_;
    Render();
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    ++page_;
    Render();
  });
  auto* row = new QHBoxLayout;
  row->addWidget(previous_);
  row->addWidget(caption_, 1);
  row->addWidget(next_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(picture_, 1);
  layout->addLayout(row);
  Clear();
}

CPageView::~CPageView() = default;

QString CPageView::Caption() const { return caption_->text(); }

void CPageView::Clear(const QString& why) {
  document_.reset();
  marks_ = 0;
  page_ = 0;
  picture_->setPixmap({});
  picture_->setText(why.isEmpty() ? QString("No document to show") : why);
  caption_->clear();
  previous_->setEnabled(false);
  next_->setEnabled(false);
}

void CPageView::Show(const std::string& path, const std::vector<std::string>& anchors, const std::string& field) {
  Clear();
  if (path.empty()) return;
  document_ = Poppler::Document::load(QString::fromStdString(path));
  // A locked (password) document or one with no pages is refused here, so Render can count on page
  // 0 existing.
  if (!document_ || document_->isLocked() || document_->numPages() < 1) {
    Clear("This document cannot be shown: it is damaged, protected by a password, or no PDF.");
    return;
  }
  document_->setRenderHint(Poppler::Document::Antialiasing);
  document_->setRenderHint(Poppler::Document::TextAntialiasing);
  anchors_ = anchors;
  field_ = field;
  page_ = 0;
  // With neither anchors nor a field the page search is skipped and page 0 is shown.
  if (!anchors_.empty() || !field_.empty())
    for (int p = 0; p < document_->numPages(); ++p)
      if (!MarksOn(p).empty()) {
        page_ = p;
        break;
      }
  Render();
}

// Marked places of a page, as fractions of its width and height.
std::vector<QRectF> CPageView::MarksOn(int page) const {
  std::vector<QRectF> out;
  std::unique_ptr<Poppler::Page> p = document_->page(page);
  if (!p) return out;
  const QSizeF size = p->pageSizeF();
  for (const std::string& anchor : anchors_)
    for (const QRectF& r : p->search(QString::fromStdString(anchor)))
      out.emplace_back(r.x() / size.width(), r.y() / size.height(), r.width() / size.width(),
                       r.height() / size.height());
  if (!field_.empty())
    for (const std::unique_ptr<Poppler::FormField>& f : p->formFields())
      if (f->fullyQualifiedName().toStdString() == field_) out.push_back(f->rect());
  return out;
}

void CPageView::Render() {
  if (!document_) return;
  const int pages = document_->numPages();
  page_ = std::clamp(page_, 0, pages - 1);
  std::unique_ptr<Poppler::Page> p = document_->page(page_);
  const QSizeF size = p->pageSizeF();
  // The resolution is chosen so the image is kWidth pixels wide: a 612-point page gives 72 × 360 /
  // 612 ≈ 42.35 dpi, and 612 / 72 × 42.35 ≈ 360 pixels.
  const double dpi = 72.0 * kWidth / std::max(size.width(), 1.0);
  QImage image = p->renderToImage(dpi, dpi);
  const std::vector<QRectF> marks = MarksOn(page_);
  marks_ = static_cast<int>(marks.size());
  QPainter painter(&image);
  painter.setPen(QPen(QColor(220, 60, 20), 2));
  painter.setBrush(QColor(255, 200, 0, 70));
  for (const QRectF& m : marks)
    painter.drawRect(QRectF(m.x() * image.width(), m.y() * image.height(), m.width() * image.width(),
                            m.height() * image.height())
                         .adjusted(-2, -2, 2, 2));
  painter.end();
  picture_->setPixmap(QPixmap::fromImage(image));
  // For the second of five pages with one mark this reads "Page 2 of 5, 1 place marked"; with no
  // marks the third part is empty.
  caption_->setText(QString("Page %1 of %2%3")
                        .arg(page_ + 1)
                        .arg(pages)
                        .arg(marks_ ? QString(", %1 place%2 marked").arg(marks_).arg(marks_ == 1 ? "" : "s") : ""));
  previous_->setEnabled(page_ > 0);
  next_->setEnabled(page_ + 1 < pages);
}

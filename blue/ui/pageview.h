#pragma once
// A page of a blueprint's PDF as the signer will see it, with the places marked where a
// participant's anchor texts are found and where a form field sits, so that a person sees what
// each participant will sign. One page at a time, with the pages before and after a click away.
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "foundation/tempfile.h"

class QLabel;
class QPushButton;
namespace Poppler {
class Document;
}

class CPageView : public QWidget {
 public:
  explicit CPageView(QWidget* parent = nullptr);
  ~CPageView() override;

  // Shows the PDF at `path` (empty: nothing), on the first page where one of `anchors` or the
  // field named `field` is, with those places marked. The caption says what is shown, or why
  // nothing is.
  void Show(const std::string& path, const std::vector<std::string>& anchors, const std::string& field);
  void Clear(const QString& why = {});

  int Page() const { return page_; }
  int Marks() const { return marks_; }  // places marked on the page shown
  QString Caption() const;

 private:
  void Render();
  std::vector<QRectF> MarksOn(int page) const;

  std::unique_ptr<Poppler::Document> document_;
  std::vector<std::string> anchors_;
  std::string field_;
  int page_ = 0;
  int marks_ = 0;
  QLabel* picture_;
  QLabel* caption_;
  QPushButton* previous_;
  QPushButton* next_;
};

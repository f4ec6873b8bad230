// The about box of VeltranaTool ("Относно"): a picture, the product name and
// version labels (`ProductName`, `Version`), a comments label and OK.
#pragma once

#include <QDialog>

class QLabel;

namespace mainparts {

class TfAbout : public QDialog {
  Q_OBJECT

 public:
  // `productName` and `version` come from the program's version information
  // (FileDescription, FileVersion).
  TfAbout(const QString& productName, const QString& version, QWidget* parent = nullptr);

  QLabel* ProductName() const { return productName_; }
  QLabel* Version() const { return version_; }

  // The picture of the box.
  static QPixmap Picture();

 private:
  QLabel* productName_ = nullptr;
  QLabel* version_ = nullptr;
};

}  // namespace mainparts

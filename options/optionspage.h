#pragma once
// The add-in's options page (dialog 6003): the credentials with a test that tells rejected
// credentials from a service that cannot be reached, the receipt switches, the gateways, the
// blueprint folder and key, and the contacts' synchronisation. Its values come from the
// settings when it is made; Apply writes them back and says which could not be written.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// One installed gateway.
struct CGwInfo {
  std::string name;     // its display name
  std::string classId;  // "{...}"
  bool enabled = false;
};

class COptionsPage : public QWidget {
 public:
  COptionsPage();

  // Called whenever the person changes a value, once the page is filled.
  void OnChanged(std::function<void()> changed) { changed_ = std::move(changed); }
  bool Dirty() const { return dirty_; }

  // Writes every value. False when a value could not be written: the page says which and stays
  // dirty, so that nothing is taken for stored that is not.
  bool Apply();
  // Runs the credential test with the typed values; nothing is stored.
  void TestCredentials();
  // The folder picker (title string 6012); a chosen folder goes into the folder field, unless
  // the blueprint folder is locked.
  void Browse();

  // The version text shown by About: "%2d.%d.%d.%d", or "Unknown".
  static QString VersionText();
  // What the last Apply could not write (empty after a full success).
  const std::vector<std::string>& Unwritten() const { return unwritten_; }
  // For scripts and tests: the folder picker's answer (empty: cancelled).
  void SetFolderChooser(std::function<QString()> choose) { chooseFolder_ = std::move(choose); }

 private:
  void Build();
  void Load();
  void FillGateways();
  void MarkDirty();

  std::function<void()> changed_;
  std::function<QString()> chooseFolder_;
  std::vector<CGwInfo> gateways_;
  std::vector<std::string> unlisted_;  // enabled ids whose class cannot be made now: kept
  std::vector<std::string> unwritten_;
  bool initialised_ = false, dirty_ = false, locked_ = false;

  QLineEdit* email_;
  QLineEdit* password_;
  QPushButton* test_;
  QLineEdit* testStatus_;
  QCheckBox* makeReceipt_;
  QCheckBox* showReceipt_;
  QCheckBox* gotoShortcuts_;
  QListWidget* gatewayList_;
  QLineEdit* folder_;
  QPushButton* browse_;
  QCheckBox* expedite_;
  QLineEdit* key_;
  QPushButton* edit_;
  QComboBox* direction_;
  QCheckBox* share_;
  QPushButton* about_;
};

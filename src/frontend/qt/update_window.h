// The small window that tells the user what an update check found: a newer release (with
// its release notes and a button to its download page), "You're up to date", or why the
// check failed. Nothing is downloaded: links go to the browser. Main thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "updates/update_check.h"

namespace qv {

inline constexpr const char* updateCheckingText = "Checking for updates…";
inline constexpr const char* updateUpToDateText = "You're up to date";
inline constexpr const char* updateFailedText = "Could not check for updates";

// "Quivvel X is available".
QString updateAvailableText(const QString& version);

class updateWindow : public QWidget {
  Q_OBJECT
 public:
  // Receives a link the user chose to open (release notes or download page).
  using linkOpener = std::function<void(const std::string& url)>;

  updateWindow(QString currentVersion, linkOpener open);

  // Shows the window, raised, saying that a check is under way.
  void showChecking();
  // Shows the window, raised, with the outcome of a check.
  void showOutcome(const updateOutcome& outcome);

  QLabel* headline() const { return headline_; }
  QLabel* detail() const { return detail_; }
  QLabel* releaseNotes() const { return releaseNotes_; }
  QPushButton* downloadButton() const { return downloadButton_; }
  QPushButton* closeButton() const { return closeButton_; }

 private:
  void present();

  QString currentVersion_;
  linkOpener open_;
  std::string downloadURL_;
  QLabel* headline_;
  QLabel* detail_;
  QLabel* releaseNotes_;
  QPushButton* downloadButton_;
  QPushButton* closeButton_;
};

}  // namespace qv

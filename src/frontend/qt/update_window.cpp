/*
 * A window reporting an update check. Its content is rebuilt by showChecking or showOutcome. Each
 * resets the download link, the release-notes label and the download button, fills the headline
 * and detail for its case, then calls present. present sizes the window and centres it only when
 * it is not already showing. Every link goes through the opener passed in.
 */
#include "frontend/qt/update_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "frontend/qt/panel_style.h"

namespace qv {

QString updateAvailableText(const QString& version) {
  return QString("Quivvel %1 is available").arg(version);
}

// Each label and button is parented to the window, which owns and deletes them.
updateWindow::updateWindow(QString currentVersion, linkOpener open)
    : currentVersion_(std::move(currentVersion)),
      open_(std::move(open)),
      headline_(new QLabel(this)),
      detail_(new QLabel(this)),
      releaseNotes_(new QLabel(this)),
      downloadButton_(new QPushButton("Open Download Page", this)),
      closeButton_(new QPushButton("Close", this)) {
  setWindowTitle("Quivvel Updates");
  // Closing this window does not count toward quitting the application.
  setAttribute(Qt::WA_QuitOnClose, false);
  setMinimumWidth(360);

  // Versions and reasons come from the feed: never read them as markup.
  headline_->setTextFormat(Qt::PlainText);
  detail_->setTextFormat(Qt::PlainText);
  headline_->setFont(systemFont(15, fontWeight::semibold));
  detail_->setFont(systemFont(12, fontWeight::regular));
  detail_->setWordWrap(true);
  // Links open through the opener, never through Qt's own handlers.
  releaseNotes_->setOpenExternalLinks(false);
  // Rich text is used only for the link this window builds itself, with the URL escaped.
  releaseNotes_->setTextFormat(Qt::RichText);
  releaseNotes_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(releaseNotes_, &QLabel::linkActivated, this,
          [this](const QString& url) { open_(url.toStdString()); });
  connect(downloadButton_, &QPushButton::clicked, this, [this] {
    // With no download URL the button does nothing, even if it is somehow clicked.
    if (!downloadURL_.empty()) open_(downloadURL_);
  });
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
  // Enter activates the download button.
  downloadButton_->setDefault(true);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(closeButton_);
  buttons->addWidget(downloadButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 18, 20, 16);
  layout->setSpacing(8);
  layout->addWidget(headline_);
  layout->addWidget(detail_);
  layout->addWidget(releaseNotes_);
  layout->addSpacing(6);
  layout->addLayout(buttons);
}

void updateWindow::showChecking() {
  headline_->setText(updateCheckingText);
  detail_->setText(QString("You have Quivvel %1.").arg(currentVersion_));
  releaseNotes_->hide();
  downloadButton_->hide();
  // Cleared so that a link left from an earlier outcome cannot be opened while checking.
  downloadURL_.clear();
  present();
}

void updateWindow::showOutcome(const updateOutcome& outcome) {
  // Every outcome starts from a clean state, so the notes and button of an earlier newer outcome
  // do not linger.
  downloadURL_.clear();
  releaseNotes_->hide();
  downloadButton_->hide();
  switch (outcome.status) {
    case updateStatus::newer: {
      headline_->setText(updateAvailableText(QString::fromStdString(outcome.version)));
      detail_->setText(QString("You have Quivvel %1.").arg(currentVersion_));
      if (!outcome.releaseNotesURL.empty()) {
        // Escaping keeps a quote or angle bracket in the URL from breaking out of the href
        // attribute.
        const QString url = QString::fromStdString(outcome.releaseNotesURL).toHtmlEscaped();
        releaseNotes_->setText(QString("<a href=\"%1\">Release Notes</a>").arg(url));
        releaseNotes_->show();
      }
      downloadURL_ = outcome.downloadPageURL;
      downloadButton_->setVisible(!downloadURL_.empty());
      break;
    }
    case updateStatus::upToDate:
      headline_->setText(updateUpToDateText);
      detail_->setText(QString("Quivvel %1 is the newest version available.").arg(currentVersion_));
      break;
    case updateStatus::failed:
      headline_->setText(updateFailedText);
      // A failed check shows the error's own text as the detail.
      detail_->setText(QString::fromStdString(outcome.err.text()));
      break;
  }
  present();
}

void updateWindow::present() {
  // The size must match the new texts before centring uses rect().
  adjustSize();
  // Centred when it opens; where the user moved it while it stays open.
  if (!isVisible()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      // On a 1920 × 1080 available area, a 400 × 200 window moves to (760, 440).
      move(screen->availableGeometry().center() - rect().center());
    }
  }
  show();
  raise();
  activateWindow();
}

}  // namespace qv

// About window widgets.

#include "app/ui/qt/about_window.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "app/form_about.h"
#include "app/ui/qt/utf8_text.h"

namespace brindle::qt {

// Builds the About dialog, whose title bar has only the close button: a bold header at one and a
// half times its default point size, a centred link label and a default "Done" button that accepts
// the dialog. The link's target and text are HTML-escaped before they go into the anchor, so
// markup in either shows as text. The label does not open links itself; its linkActivated handler
// passes the URL to QDesktopServices, which hands it to the desktop's handler. After layout the
// dialog is at least 280 pixels wide, sized to its contents, and centred on the primary screen's
// available area when a primary screen exists.
TAboutWindow::TAboutWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(Text(kAboutCaption));

  auto* header = new QLabel(Text(kAboutHeader), this);
  header->setObjectName(QStringLiteral("lblHeader"));
  header->setAlignment(Qt::AlignCenter);
  QFont font = header->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.5);
  header->setFont(font);

  auto* link =
      new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                     .arg(Text(kProductWebPage).toHtmlEscaped(), Text(kAboutLink).toHtmlEscaped()),
                 this);
  link->setObjectName(QStringLiteral("lblWebsite"));
  link->setAlignment(Qt::AlignCenter);
  link->setToolTip(Text(kAboutLinkHint));
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  link->setOpenExternalLinks(false);
  connect(link, &QLabel::linkActivated, this,
          [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });

  auto* done = new QPushButton(Text(kAboutDone), this);
  done->setObjectName(QStringLiteral("btnDone"));
  done->setToolTip(Text(kAboutDoneHint));
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header);
  layout->addSpacing(8);
  layout->addWidget(link);
  layout->addSpacing(8);
  layout->addWidget(done, 0, Qt::AlignCenter);
  setMinimumWidth(280);
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

}  // namespace brindle::qt

// The header strips shared by windows: a framed caption, and a strip with a help link.
#include "app/ui/qt/header_panel.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace brindle {

// The label is parented, so the parent widget owns it.
QLabel* MakeHeaderLabel(const QString& text, QWidget* parent) {
  auto* header = new QLabel(text, parent);
  header->setObjectName(QStringLiteral("HeaderPanel"));
  header->setAlignment(Qt::AlignCenter);
  header->setFrameStyle(QFrame::Panel | QFrame::Raised);
  header->setMinimumHeight(32);
  QFont bold = header->font();
  bold.setBold(true);
  header->setFont(bold);
  return header;
}

// The margins are left 4, top 4, right 8, bottom 4.
QWidget* MakeHeaderPanel(QWidget* parent, const QString& header, const QString& linkText,
                         const QString& linkObjectName, QLabel*& link) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("HeaderPanel"));
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(4, 4, 8, 4);
  auto* headerText = new QLabel(header, panel);
  headerText->setObjectName(QStringLiteral("HeaderLabel"));
  QFont bold = headerText->font();
  bold.setBold(true);
  headerText->setFont(bold);
  link = new QLabel(linkText, panel);
  link->setObjectName(linkObjectName);
  QFont underlined = link->font();
  underlined.setUnderline(true);
  link->setFont(underlined);
  QPalette linkPalette = link->palette();
  // The link's text takes the palette's Link colour, so it follows the current style.
  linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Link));
  link->setPalette(linkPalette);
  // The caption's stretch factor of 1 takes the spare width and pushes the link to the right edge.
  layout->addWidget(headerText, 1);
  layout->addWidget(link);
  return panel;
}

}  // namespace brindle

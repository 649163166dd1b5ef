// Plain text and the secret mark on Qt's clipboard; a single-shot timer for emptying it.

#include "app/ui/qt/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <climits>
#include <memory>

namespace brindle::qt {

TQtClipboard::TQtClipboard() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // The callback may start the timer again, which replaces onTimeout_.
    std::function<void()> run = std::move(onTimeout_);
    onTimeout_ = nullptr;
    if (run) run();
  });
}

TQtClipboard::~TQtClipboard() = default;

void TQtClipboard::SetText(const std::string& text, bool secret) {
  auto data = std::make_unique<QMimeData>();
  data->setText(QString::fromStdString(text));
  if (secret) {
    data->setData(QString::fromLatin1(kPasswordManagerHintFormat),
                  QByteArray(kPasswordManagerHintSecret));
  }
  // The clipboard takes the data over.
  QGuiApplication::clipboard()->setMimeData(data.release());
}

std::string TQtClipboard::Text() const {
  return QGuiApplication::clipboard()->text().toStdString();
}

void TQtClipboard::Clear() {
  QGuiApplication::clipboard()->clear();
}

void TQtClipboard::StartClearTimer(int32_t seconds, std::function<void()> onTimeout) {
  const int64_t ms = std::clamp<int64_t>(int64_t{seconds} * 1000, 0, INT_MAX);
  onTimeout_ = std::move(onTimeout);
  timer_.start(static_cast<int>(ms));
}

void TQtClipboard::StopClearTimer() {
  timer_.stop();
  onTimeout_ = nullptr;
}

}  // namespace brindle::qt

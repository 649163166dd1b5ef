// Message boxes and the application's end, on Qt.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/ui/main_view.h"
#include "app/ui/message_view.h"

namespace brindle::qt {

// Modal boxes over the window given; captions default to the application's title.
class TQtMessageView : public TMessageView {
 public:
  explicit TQtMessageView(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  void ShowMessage(TMessageKind kind, const std::string& text, const std::string& caption) override;
  bool AskYesNo(const std::string& text) override;

 private:
  // The active window when there is one (a modal window over a hidden main window), else
  // the parent given.
  QWidget* Owner() const;
  QPointer<QWidget> parent_;
};

// Ends the program: the running event loops (a modal window's included) are left at once; a
// request before the main loop runs is remembered, and the program entry honours it.
class TQtApplicationView : public TApplicationView {
 public:
  void Terminate() override;
  bool Terminated() const { return terminated_; }

 private:
  bool terminated_ = false;
};

}  // namespace brindle::qt

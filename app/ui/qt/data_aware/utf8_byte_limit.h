// A validator that keeps a text within a number of UTF-8 bytes: string fields declare their
// size in bytes, and a value over it would be refused at Post.
#pragma once

#include <QString>
#include <QValidator>

namespace brindle::qt {

class TUtf8ByteLimit : public QValidator {
 public:
  TUtf8ByteLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
  State validate(QString& input, int& /*pos*/) const override {
    return input.toUtf8().size() <= limit_ ? Acceptable : Invalid;
  }
  int Limit() const { return static_cast<int>(limit_); }
  void SetLimit(int limit) { limit_ = limit; }

 private:
  qsizetype limit_;
};

}  // namespace brindle::qt

// A validator that limits a line edit to a number of characters counted as code points (a
// QLineEdit's own limit counts UTF-16 units, which would cut a password of emoji or CJK
// extension characters short).
#pragma once

#include <QString>
#include <QValidator>

namespace brindle::qt {

class TCodePointLimit : public QValidator {
 public:
  TCodePointLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
  State validate(QString& input, int& /*pos*/) const override {
    return input.toUcs4().size() <= limit_ ? Acceptable : Invalid;
  }

 private:
  qsizetype limit_;
};

}  // namespace brindle::qt

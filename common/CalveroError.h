#pragma once

#include <QString>
#include <stdexcept>

// Errors inside a step are exceptions that carry a message. The class name is
// part of several log lines, so every error knows its own.
class ECalveroError : public std::runtime_error {
 public:
  explicit ECalveroError(const QString& AMessage)
      : std::runtime_error(AMessage.toStdString()), fMessage(AMessage) {}
  const QString& Message() const { return fMessage; }
  virtual QString ClassName() const { return QStringLiteral("Exception"); }

 private:
  QString fMessage;
};

// A text that should be a number, a date or a Boolean is not one.
class EConvertError : public ECalveroError {
 public:
  using ECalveroError::ECalveroError;
  QString ClassName() const override { return QStringLiteral("EConvertError"); }
};

// A file could not be read or written.
class EInOutError : public ECalveroError {
 public:
  using ECalveroError::ECalveroError;
  QString ClassName() const override { return QStringLiteral("EInOutError"); }
};

// The message of any exception, for log lines and message boxes.
inline QString ErrorMessage(const std::exception& AError) {
  if (auto* e = dynamic_cast<const ECalveroError*>(&AError)) return e->Message();
  return QString::fromUtf8(AError.what());
}

// The class name of any exception, as the log lines of the synchronisers show it.
inline QString ErrorClassName(const std::exception& AError) {
  if (auto* e = dynamic_cast<const ECalveroError*>(&AError)) return e->ClassName();
  return QStringLiteral("Exception");
}

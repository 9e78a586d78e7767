#pragma once

#include "CalveroError.h"

// A request that the server refuses; the message is the answer's second line
// after "NOK" and is shown to the user by the client.
class ERequestError : public ECalveroError {
 public:
  using ECalveroError::ECalveroError;
  QString ClassName() const override { return QStringLiteral("ERequestError"); }
};

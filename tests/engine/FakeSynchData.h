#pragma once

#include "DateTimeValue.h"
#include "SynchData.h"

// An item record with just the identities the state list and the decision
// table look at.
class TFakeData : public TSynchData {
 public:
  explicit TFakeData(const QString& AGOID, const QString& AOLEntryID = {},
                     const QString& AVDEntryID = {}) {
    OLGOID = AGOID.toUtf8();
    OLEntryID = AOLEntryID;
    VDEntryID = AVDEntryID;
    VDChecksum = AVDEntryID.isEmpty() ? QString() : QStringLiteral("sum-") + AVDEntryID;
    OLChecksum = AOLEntryID.isEmpty() ? 0 : EncodeDateTime(2024, 1, 2, 3, 4, 5, 678);
  }
  QString GetVandoraData() const override { return {}; }
};

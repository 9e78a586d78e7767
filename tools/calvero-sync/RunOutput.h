#pragma once

// What calvero-sync prints about runs: counters, planned actions and the JSON
// form of both, in the language of the settings (JSON keys and values that
// name things are fixed English tokens).

#include <QJsonObject>
#include <QString>

#include "LastResult.h"
#include "RunPlan.h"
#include "RunTexts.h"

// The counters per direction, one line each (and the failed writes).
QString CounterLines(const TSynchResults& AResults);
// One line of a planned or carried-out action: direction, change, name,
// start (appointments) and reason.
QString ActionLine(const TPlannedAction& AAction);
QJsonObject ActionJson(const TPlannedAction& AAction);
QJsonObject ResultsJson(const TSynchResults& AResults);
// The outcome's token: "ok", "dry-run", "unanswered", "partial", "busy",
// "damaged-list" or "failed".
QString OutcomeToken(TSynchStatus AStatus, const TSynchResults& AResults, bool AAskedDryRun);

#pragma once

#include <QString>
#include <QTextStream>

// The tester without a window: the same four checks in the same order, one
// line per check on AOut (FormatRowLine) as soon as it is done; a check that
// does not run (after a failed Outlook check, or after an error) prints
// "Skipped". An error that stops the checks goes to AErr.
// Returns 0 when every check succeeded, 1 when a check found a problem and 2
// when an error stopped the checks.
int RunProbeText(const QString& AInstallFolder, QTextStream& AOut, QTextStream& AErr);

#pragma once

#include <QStringList>

// "vandora-server admin --db FILE COMMAND ...": add-team, add-user, add-group,
// add-profile, set-default-access, seed-demo, list, teams, check. Prints to
// standard output; returns the process exit code.
int RunAdminCommand(const QStringList& AArgs);

// The usage text of the admin commands.
QString AdminUsage();

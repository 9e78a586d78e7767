#pragma once

#include <QStringList>

// "vandora-server serve ...": runs the server until SIGINT or SIGTERM.
int RunServeCommand(const QStringList& AArgs);

QString ServeUsage();

#pragma once

#include <QString>

// The per-user folder that holds every file of the client: "$HOME/.Calvero/"
// (hidden by its leading dot, mode 0700), the documents folder + ".Calvero/"
// when the home folder cannot be found, or $CALVERO_APPFOLDER when that is set.
// Always ends with a "/".
QString AppFolder();

// Resolves the folder and creates it if needed. Idempotent; called before
// every load and save.
void InitAppFolder();

#pragma once

#include <QString>

// The per-user folder that holds every file of the client: "$HOME/.Calvero/"
// (hidden by its leading dot, mode 0700; the account's home folder when HOME
// is unset or empty), the documents folder + ".Calvero/" when the home folder
// is no existing folder, or $CALVERO_APPFOLDER when that is set. Always an
// absolute path ending with a "/".
QString AppFolder();

// Resolves the folder and creates it if needed. Idempotent; called before
// every load and save. Raises EInOutError when the folder does not exist and
// cannot be made.
void InitAppFolder();

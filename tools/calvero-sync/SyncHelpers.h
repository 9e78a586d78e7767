#pragma once

// Small pieces that several commands of calvero-sync use.

#include <QString>

#include "FolderPicker.h"
#include "Transport.h"

class TCommandArgs;
class TSynchFolder;
struct TLoginInput;
struct TLoginResult;

// "calendar", "contacts", "tasks" and back.
int KindToFolderType(const QString& AKind);
QString KindName(int AFolderType);

// The folder by entry ID, by path ("Store/Calendar" or "Calendar") or by name,
// of the kind AFolderType. When there is none, the message lists the folders
// of that kind.
TFolderTreeEntry FindFolder(IRDOSession* ASession, const QString& AFolder, int AFolderType);

// --password-file and --password-stdin, the two ways a command takes a password.
void AddPasswordOptions(TCommandArgs& AArgs);
// The password of --password-file or --password-stdin (asked without echo on a
// terminal). Never from the command line itself.
QString ReadPassword(const TCommandArgs& AArgs);

// " (HOST:PORT – cause)" for a request that got no answer, empty for one that
// was answered. When TLS met a server that speaks plain HTTP, AHTTPHint (what
// to give to use HTTP) follows on a line of its own.
QString ConnectionCause(const TRequestFailure& AFailure, const QString& AHTTPHint);
// The hint for a command that takes --http.
QString HTTPOptionHint();

// Logs in with ALogin and the password of the options; the password and the
// server's token are kept out of the logs. On failure prints why, with the
// cause and the --http hint, and returns false.
bool LoginWithPassword(TLoginInput& ALogin, const TCommandArgs& AArgs, TLoginResult& AResult);

// The stored connection AConfigID; raises when there is none.
TSynchFolder LoadConnection(const QString& AConfigID);

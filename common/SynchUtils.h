#pragma once

// The foundation shared by the client, the launcher and the tester.
#include "AppFolder.h"
#include "CalveroError.h"
#include "Conversions.h"
#include "DateTimeValue.h"
#include "FieldCodec.h"
#include "Log.h"
#include "NameValueList.h"
#include "Settings.h"
#include "SynchTime.h"
#include "TextFile.h"
#include "UserInterface.h"

// A row that opens a dialog itself: points up.
#include "ui/dialogs/MessageDialog.h"
#include "ui/session/ClientSession.h"

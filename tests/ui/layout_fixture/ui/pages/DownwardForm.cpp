// A page that opens a dialog: points down.
#include "ui/dialogs/MessageDialog.h"
#include "ui/flows/GameFlows.h"

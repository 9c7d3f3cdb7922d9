// A dialog that reaches for the window: points up.
#include "ui/MainWindow.h"
#include "ui/widgets/UpwardRow.h"

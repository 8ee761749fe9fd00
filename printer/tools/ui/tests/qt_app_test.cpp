// The offscreen application of the tools' window tests.
#include "validator/common/ui/testing/qt_application.h"

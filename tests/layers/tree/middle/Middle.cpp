// Includes that keep to the layers, and some that are none of a layer's folder.
#include "middle/Middle.h"
#include "bottom/Bottom.h"

#include <top/Top.h>
#include "Middle.h"
#include "other/Other.h"
// #include "top/Top.h"
const char* kTop = "#include \"top/Top.h\"";

// PLANT

int Middle() { return 1; }

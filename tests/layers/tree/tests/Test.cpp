#include "top/Top.h"
#include "bottom/Bottom.h"

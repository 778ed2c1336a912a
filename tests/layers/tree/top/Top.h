#pragma once
#include "middle/Middle.h"
#include "bottom/Bottom.h"

#include "SheetRender.h"

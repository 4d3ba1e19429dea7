#include "SheetModel.h"

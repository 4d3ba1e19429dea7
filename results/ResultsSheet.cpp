#include "ResultsSheet.h"

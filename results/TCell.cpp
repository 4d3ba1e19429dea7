#include "TCell.h"

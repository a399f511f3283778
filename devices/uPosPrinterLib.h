// The receipt printer exports of zelprintersdk that the receipt client imports.
#pragma once
#include "printersdk/include/zelprintersdk.h"

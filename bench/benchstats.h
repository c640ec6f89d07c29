// The older name of the benchmarks' helper library: see benchkit.h.
#pragma once

#include "benchkit.h"

namespace benchstats = benchkit;
